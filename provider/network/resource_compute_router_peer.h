// zentara_compute_router_peer: one BGP peer, an entry of a router's
// "bgpPeers" list, written by patching the router under its lock.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeRouterBgpPeer;

}  // namespace provider::network
