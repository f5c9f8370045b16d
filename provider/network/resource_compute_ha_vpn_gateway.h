// zentara_compute_ha_vpn_gateway: a highly available VPN gateway; the cloud
// assigns its interfaces.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeHaVpnGateway;

}  // namespace provider::network
