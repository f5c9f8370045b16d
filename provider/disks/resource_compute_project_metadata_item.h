// One key of a project's common instance metadata
// (zentara_compute_project_metadata_item): adds, changes or removes that key
// and keeps the others. The id is the key.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::disks {

// Whether a key that the project already holds stops a write.
enum class metadataPresentBehavior { overwritePresent, failIfPresent };

std::shared_ptr<platform::vz::Resource> resourceComputeProjectMetadataItem();

platform::Status resourceComputeProjectMetadataItemCreate(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
platform::Status resourceComputeProjectMetadataItemRead(platform::vz::ResourceData& d,
                                                        const platform::vz::Meta& meta);
platform::Status resourceComputeProjectMetadataItemUpdate(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
platform::Status resourceComputeProjectMetadataItemDelete(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);

// Sets `key` to `afterVal` (none: removes it) in the project's common
// metadata by a read-modify-write under MetadataRetryWrapper. Nothing is
// written when the key already holds the value or, for a removal, is absent.
platform::Status updateComputeCommonInstanceMetadata(const core::Config& config, const std::string& projectID,
                                                     const std::string& key,
                                                     const std::optional<std::string>& afterVal, int timeoutMinutes,
                                                     metadataPresentBehavior failIfPresent);

}  // namespace provider::disks
