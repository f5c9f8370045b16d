// zentara_compute_router_nat: one NAT configuration, an entry of a router's
// "nats" list, written by patching the router under its lock.
#pragma once

#include <cstdint>

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeRouterNat;

// The set code of a subnetwork element: the text hashes of the subnetwork's
// name and of every range, summed, so a bare name, a relative path and a self
// link with the same ranges in any order are one element.
std::int64_t computeRouterNatSubnetworkHash(const nlohmann::json& item);

// Refuses drain addresses on a new NAT, and ones that were not NAT addresses
// before or still are.
platform::Status resourceComputeRouterNatDrainNatIpsCustomDiff(platform::vz::ResourceDiff& d,
                                                               const core::Config* config);

}  // namespace provider::network
