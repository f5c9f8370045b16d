// zentara_compute_network_endpoint_group: a zonal group of network
// endpoints (its endpoints are resources of their own); it never changes in
// place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeNetworkEndpointGroup;

}  // namespace provider::network
