// The target pool (zentara_compute_target_pool): a regional list of
// instances, given as zone/name or full links and kept as zone/name (the
// links of other projects' instances as they are), with at
// most one HTTP health check and an optional backup pool. Health checks,
// instances and the backup pool change in place through the pool's own
// verbs on the v1 compute client; every wait lasts at most four minutes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::lb_global {

std::shared_ptr<platform::vz::Resource> resourceComputeTargetPool();

platform::Status resourceComputeTargetPoolCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeTargetPoolRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeTargetPoolUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeTargetPoolDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceTargetPoolStateImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// An instance link ("projects/P/zones/Z/instances/N" anywhere in the text)
// as "Z/N"; any other text unchanged. With the project a link names, the
// input of the `instances` set's hash and of its comparison (the read
// stores "Z/N" for an instance of the pool's project).
std::string canonicalizeInstanceRef(const std::string& ref);

// The instances as the URLs a request takes, in order: a text that begins
// with "https://" as it is, "zone/name" as the instance's URL under the
// compute base path in `project`; anything else fails with "Invalid
// instance name, require URL or zone/name: %s".
platform::Result<std::vector<std::string>> convertInstancesToUrls(const core::Config& config,
                                                                  const std::string& project,
                                                                  const std::vector<std::string>& names);
// Instance URLs as "zone/name" (their third-last and last segments), in
// order; a value of fewer than three segments is kept as it is, and so is
// the link of an instance of another project than `project`, which
// "zone/name" would not name.
std::vector<std::string> convertInstancesFromUrls(const std::vector<std::string>& urls, const std::string& project);
// The first health check as the relative link of an HTTP health check (a
// one-item list); nothing for an empty list.
platform::Result<std::vector<std::string>> convertHealthChecks(const platform::vz::Value& healthChecks,
                                                               const platform::vz::ResourceDataAccess& d,
                                                               const core::Config& config);

}  // namespace provider::lb_global
