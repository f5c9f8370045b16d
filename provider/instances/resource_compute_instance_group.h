// zentara_compute_instance_group: an unmanaged group of existing instances
// in one zone, with its members, named ports and network, over the v1
// compute client. Members change one add and one remove at a time; the read
// also serves the instance group data source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::instances {

inline constexpr int kComputeInstanceGroupSchemaVersion = 2;

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceGroup();

platform::Status resourceComputeInstanceGroupCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupImportState(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);

// Named-port blocks to API records and back, in list order.
nlohmann::json getNamedPorts(const platform::vz::Value& blocks);
platform::vz::Value flattenNamedPorts(const nlohmann::json& namedPorts);
// Every link begins with "https://" (an empty list passes).
bool validInstanceURLs(const std::vector<std::string>& links);
// The member-change entries {"instance": link}, one per link, in order.
nlohmann::json getInstanceReferences(const std::vector<std::string>& links);

// Stored states of versions 0 and 1 rewritten to version 2. A failed step
// leaves the stored state as it was.
platform::Result<platform::vz::InstanceState> resourceComputeInstanceGroupMigrateState(
    int version, platform::vz::InstanceState state, const platform::vz::Meta& meta);
platform::Result<platform::vz::InstanceState> migrateInstanceGroupStateV0toV1(platform::vz::InstanceState state);
platform::Result<platform::vz::InstanceState> migrateInstanceGroupStateV1toV2(platform::vz::InstanceState state);

}  // namespace provider::instances
