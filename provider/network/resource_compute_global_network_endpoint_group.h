// zentara_compute_global_network_endpoint_group: a global group of internet
// endpoints; it never changes in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeGlobalNetworkEndpointGroup;

}  // namespace provider::network
