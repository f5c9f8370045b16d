// zentara_compute_instance_group_manager: a managed group of instances in
// one zone, built from instance-template versions, over the beta client.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceGroupManager();

platform::Status resourceComputeInstanceGroupManagerCreate(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupManagerRead(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupManagerUpdate(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceGroupManagerDelete(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceInstanceGroupManagerStateImporter(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);

// The manager of the resource's project, zone and name; none when it is gone
// (the id is then cleared).
platform::Result<std::optional<nlohmann::json>> getManager(platform::vz::ResourceData& d,
                                                           const core::Config& config);

}  // namespace provider::instances
