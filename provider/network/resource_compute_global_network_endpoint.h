// zentara_compute_global_network_endpoint: one internet endpoint (an
// address, a domain name or both, with a port) of a global network endpoint
// group, attached, listed and detached through the group like the zonal
// endpoint.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeGlobalNetworkEndpoint;

}  // namespace provider::network
