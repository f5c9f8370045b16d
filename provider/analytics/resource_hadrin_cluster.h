// The resource type zentara_hadrin_cluster: one Hadrin cluster (a master
// group, a worker group and optional preemptible secondary workers, set up
// with a software image, components, start-up scripts, Kerberos, disk
// encryption, autoscaling and idle deletion), written over the v1beta2
// cluster-computing client. It has no importer.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::analytics {

std::shared_ptr<platform::vz::Resource> resourceHadrinCluster();

// The region of a Hadrin cluster or job as its requests take it: the name
// of what is written (a name, its path or its link), which the read writes
// back; the field compares those forms as one place.
std::string hadrinRegion(const platform::vz::ResourceDataAccess& d);

platform::Status resourceHadrinClusterCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinClusterRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinClusterUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinClusterDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The name check: every rule that fails adds its error.
platform::vz::Diagnostics validateHadrinClusterName(const nlohmann::json& v, const std::string& key);

// An image version: major, minor, subminor and distribution (the last two
// may be empty).
struct hadrinImageVersion {
  std::string major, minor, subminor, osName;
};
platform::Result<hadrinImageVersion> parseHadrinImageVersion(const std::string& version);
// True when the configured version (new) names the stored one (old): the
// parts only the stored one carries are ignored.
bool hadrinImageVersionDiffSuppress(const std::string& key, const std::string& old_value,
                                    const std::string& new_value, const platform::vz::ResourceDataAccess* d);

// The configuration record of a create, from `cluster_config`.
platform::Result<nlohmann::json> expandClusterConfig(const platform::vz::ResourceDataAccess& d,
                                                     const core::Config& config);
// The `cluster_config` list of one block from the record a read answers.
platform::Result<nlohmann::json> flattenClusterConfig(const platform::vz::ResourceDataAccess& d,
                                                      const nlohmann::json& cfg);
// Whole seconds of a duration text ("300.5s" is 300).
platform::Result<std::int64_t> extractInitTimeout(const std::string& timeout);

}  // namespace provider::analytics
