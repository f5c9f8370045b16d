// zentara_compute_external_vpn_gateway: the description of a peer gateway
// outside the cloud; it never changes in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeExternalVpnGateway;

}  // namespace provider::network
