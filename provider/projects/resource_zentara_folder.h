// The resource type zentara_folder: one folder of the resource hierarchy,
// under an organization or another folder, with its display name.
//
// The id is the folder's resource name "folders/<number>", learned from the
// finished create operation. A rename changes the folder in place, a change
// of parent moves it; both in one update rename first, in partial-state mode.
// The read (and getZentaraFolder) serves the read-only folder lookup too.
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

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceZentaraFolder();

platform::Status resourceZentaraFolderCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Sets name, parent, display_name, lifecycle_state and create_time from the
// folder named by the id; a folder that is gone or not "ACTIVE" clears the id.
platform::Status resourceZentaraFolderRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraFolderUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraFolderDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// "123" and "folders/123" both give the id and name "folders/123".
platform::Status resourceZentaraFolderImportState(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The folder record of a resource name ("folders/123"), fetched under the
// retry rules within the read time-out of d.
platform::Result<nlohmann::json> getZentaraFolder(const std::string& name, const platform::vz::ResourceData& d,
                                                  const core::Config& config);

}  // namespace provider::projects
