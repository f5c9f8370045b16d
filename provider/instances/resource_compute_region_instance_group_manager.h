// zentara_compute_region_instance_group_manager: a managed group of instances
// spread over the zones of one region, over the beta client.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

std::shared_ptr<platform::vz::Resource> resourceComputeRegionInstanceGroupManager();

platform::Status resourceComputeRegionInstanceGroupManagerCreate(platform::vz::ResourceData& d,
                                                                 const platform::vz::Meta& meta);
platform::Status resourceComputeRegionInstanceGroupManagerRead(platform::vz::ResourceData& d,
                                                               const platform::vz::Meta& meta);
platform::Status resourceComputeRegionInstanceGroupManagerUpdate(platform::vz::ResourceData& d,
                                                                 const platform::vz::Meta& meta);
platform::Status resourceComputeRegionInstanceGroupManagerDelete(platform::vz::ResourceData& d,
                                                                 const platform::vz::Meta& meta);
platform::Status resourceRegionInstanceGroupManagerStateImporter(platform::vz::ResourceData& d,
                                                                 const platform::vz::Meta& meta);

// The manager of the resource's project, region and name; none when it is
// gone (the id is then cleared).
platform::Result<std::optional<nlohmann::json>> getRegionalManager(platform::vz::ResourceData& d,
                                                                   const core::Config& config);

// Distribution zones: {zones: [{zone: "zones/<name>"}]} (a link counts by its
// last segment), none for an empty set; back, the zone names in the API's
// order. The set hash of a zone is that of its last segment.
std::optional<nlohmann::json> expandDistributionPolicy(const nlohmann::json& zones);
nlohmann::json flattenDistributionPolicy(const nlohmann::json& policy);
int hashZoneFromSelfLinkOrResourceName(const nlohmann::json& zone);

}  // namespace provider::instances
