// The provider assembled from every resource group. This unit sits above the
// core and the groups: the core knows no group, each group knows only the
// core, and this list names them all.
//
// Adding a group: a directory provider/<group>/ whose CMakeLists.txt is
//
//   torvane_provider_group(<group>)
//
// and whose registration function
//
//   namespace provider::<group> {
//   platform::Status RegisterResources(core::Registry& registry);
//   }
//
// is declared and listed in provider_groups.cpp.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/provider.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider_tables.h"

namespace provider::groups {

// Calls the registration function of every group; the first failure is
// returned.
platform::Status RegisterResourceGroups(core::Registry& registry);

// The process's registry, filled by RegisterResourceGroups on first use. A
// failing registration is an internal error and ends the process.
const core::Registry& DefaultRegistry();

// A provider record over the process's registry. Each type and data source
// is built on first use and shared by every record this function returns.
std::shared_ptr<platform::vz::Provider> Provider(core::LoadEnv env = {});

}  // namespace provider::groups
