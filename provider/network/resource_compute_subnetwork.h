// zentara_compute_subnetwork: a regional subnetwork of a network. A primary
// range that covers the old one is widened in place, any other change of it
// replaces the subnetwork; the secondary ranges compare as a set; updates go
// in five groups, three of them with the fingerprint read just before.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeSubnetwork;

// True when the new range misses the first or the last address of the old
// one (either not a range: false).
bool isShrinkageIpCidr(const std::string& old, const std::string& neu);

// The plan-time steps: the shrink test on `ip_cidr_range`, then the
// set-style comparison of `secondary_ip_range`.
platform::Status resourceComputeSubnetworkCustomDiff(platform::vz::ResourceDiff& d, const core::Config* config);

platform::Result<nlohmann::json> expandComputeSubnetworkLogConfig(const nlohmann::json& v,
                                                                  platform::vz::ResourceData& d,
                                                                  const core::Config& config);
nlohmann::json flattenComputeSubnetworkLogConfig(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                 const core::Config& config);

}  // namespace provider::network
