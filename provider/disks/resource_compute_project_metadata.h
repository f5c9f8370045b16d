// The project's common instance metadata as a whole
// (zentara_compute_project_metadata, whose record the provider core defines)
// and the calls that both project-metadata types make: read the project,
// write its common metadata with the fingerprint just read, wait for the
// compute operation. Writes run inside MetadataRetryWrapper.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/written_out_resources.h"

namespace provider::core {
struct Config;
}

namespace provider::disks {

// The operations that the registry joins to the core's record.
core::WrittenOutOperations resourceComputeProjectMetadataOperations();

platform::Status resourceComputeProjectMetadataCreateOrUpdate(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);
platform::Status resourceComputeProjectMetadataRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeProjectMetadataDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// Writes `metadata` (its items; the fingerprint is read afresh on every
// attempt) as the project's whole common metadata.
platform::Status resourceComputeProjectMetadataSet(const std::string& projectID, const core::Config& config,
                                                   nlohmann::json metadata);

// Shared by both types.
// The provider's Config from the operation's meta.
platform::Result<const core::Config*> metadataConfigOf(const platform::vz::Meta& meta);
// GET of the project through the v1 client; fails with
// "Error loading project '%s': %s".
platform::Result<nlohmann::json> loadProjectForMetadata(const core::Config& config, const std::string& projectID);
// The project's common metadata record (an empty one when the project has
// none).
nlohmann::json commonInstanceMetadataOf(const nlohmann::json& project);
// POSTs the record to setCommonInstanceMetadata (a refusal is returned as the
// API error itself), logs "[DEBUG] <activity>: <id> (<self link>)" and waits
// for the operation in the project that the record read names, at least one
// minute.
platform::Status writeCommonInstanceMetadata(const core::Config& config, const nlohmann::json& project,
                                             const std::string& projectID, const nlohmann::json& metadata,
                                             std::string_view activity, int timeoutMinutes);

}  // namespace provider::disks
