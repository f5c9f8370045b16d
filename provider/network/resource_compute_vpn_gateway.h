// zentara_compute_vpn_gateway: a classic VPN gateway of a network; it never
// changes in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeVpnGateway;

}  // namespace provider::network
