// zentara_artifact_registry_repository: a repository of the artifact
// registry, a store of packages of one format in a project and a location.
// Create, update (a PUT of the whole repository) and delete answer with
// operations of the registry's own service, which are awaited. The create
// names the repository by `repository_id`; later requests address it by
// `name`, the last segment of the full name the service reports.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kArtifactRegistryRepository;

// Before the create request: `name` starts as `repository_id`.
platform::Result<nlohmann::json> resourceArtifactRegistryRepositoryEncoder(platform::vz::ResourceData& d,
                                                                           const core::Config& config,
                                                                           nlohmann::json body);

// After the create wait: an operation whose response gave no name leaves
// `name` at `repository_id`, the same last segment.
platform::Status resourceArtifactRegistryRepositoryPostCreate(platform::vz::ResourceData& d,
                                                              const core::Config& config);

// The import: project, location and name from the import id, and
// `repository_id` from the name, so that a plan with the same
// configuration keeps the repository.
platform::Status resourceArtifactRegistryRepositoryImport(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::dns_build_scheduling
