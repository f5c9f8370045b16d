// The stored states of zentara_compute_instance written by schema versions
// 0 to 5, rewritten step by step to version 6 on the flat attribute map.
// The step from 3 to 4 splits the old disk list into boot, scratch and
// attached disks, reading the live instance and the zone's disks to tell
// which old entry is which disk.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

// The framework's entry: every step from `version` to 5 -> 6, on a copy, so
// a failed step leaves the stored state as it was.
platform::Result<platform::vz::InstanceState> resourceComputeInstanceMigrateState(int version,
                                                                                  platform::vz::InstanceState state,
                                                                                  const platform::vz::Meta& meta);

platform::Result<platform::vz::InstanceState> migrateStateV0toV1(platform::vz::InstanceState is);
platform::Result<platform::vz::InstanceState> migrateStateV1toV2(platform::vz::InstanceState is);
platform::Result<platform::vz::InstanceState> migrateStateV2toV3(platform::vz::InstanceState is);
platform::Result<platform::vz::InstanceState> migrateStateV3toV4(platform::vz::InstanceState is,
                                                                 const core::Config* config);
platform::Result<platform::vz::InstanceState> migrateStateV4toV5(platform::vz::InstanceState is,
                                                                 const core::Config* config);
platform::Result<platform::vz::InstanceState> migrateStateV5toV6(platform::vz::InstanceState is);

// The live instance (v1 record) and every disk of its zone, for the state's
// id, project and zone.
platform::Result<nlohmann::json> getInstanceFromInstanceState(const core::Config* config,
                                                              const platform::vz::InstanceState& is);
platform::Result<std::vector<nlohmann::json>> getAllDisksFromInstanceState(const core::Config* config,
                                                                           const platform::vz::InstanceState& is);

// The instance's attached disk that old entry `index` stood for. A disk found
// by its flag and image leaves the instance record, so the next entry with
// the same image finds another one.
platform::Result<nlohmann::json> getDiskFromAttributes(const core::Config* config, nlohmann::json& instance,
                                                       const std::map<std::string, nlohmann::json>& allDisks,
                                                       const platform::vz::FlatMap& attributes, int index);

}  // namespace provider::instances
