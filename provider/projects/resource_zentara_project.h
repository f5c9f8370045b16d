// The resource type zentara_project: one cloud project under an organization
// or a folder, its display name, labels, billing link and, on request, the
// removal of the network "default" that every new project gets.
//
// The id is "projects/<project id>"; every function uses only its last
// element (right after an import by number that is the project number).
// Create is a chain (permission test, project request and its operation,
// billing link, read, default-network removal); update changes the one
// fetched record with whole-record PUTs in partial-state mode.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceZentaraProject();

platform::Status resourceZentaraProjectCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceProjectImportState(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Result<platform::vz::InstanceState> resourceZentaraProjectMigrateState(int version,
                                                                                 platform::vz::InstanceState state,
                                                                                 const platform::vz::Meta& meta);

// The billing pre-check of a create: with a billing account set, the caller
// must hold "billing.resourceAssociations.create" on it.
platform::Status resourceZentaraProjectCheckPreRequisites(const core::Config& config,
                                                          const platform::vz::ResourceData& d);

// How the parent of a project record is chosen from org_id and folder_id.
enum class ParentChoice {
  // Both set is refused: "'org_id' and 'folder_id' cannot be both set.".
  kCreate,
  // Both set (the state keeps the container the document no longer names):
  // the one that changed is the parent; both changed is refused.
  kUpdate,
};
// Sets project["parent"] from org_id or folder_id; neither set leaves it.
platform::Status getParentResourceId(const platform::vz::ResourceData& d, nlohmann::json& project,
                                     ParentChoice choice = ParentChoice::kCreate);

// The state function of folder_id: the value without a leading "folders/".
std::string parseFolderId(const platform::vz::Value& v);

// The project named by the id, fetched under the retry rules within the read
// time-out.
platform::Result<nlohmann::json> readZentaraProject(const platform::vz::ResourceData& d, const core::Config& config);

// Sends the whole record with the project update request within the update
// time-out; the updated record. Failure: "Error updating project %q: %s".
platform::Result<nlohmann::json> updateProject(const core::Config& config, const platform::vz::ResourceData& d,
                                               const std::string& projectName, const nlohmann::json& project);

// Links the project to billing_account (unlinks it when empty) and reads the
// link back, at most three times with 3 s pauses.
platform::Status updateProjectBillingAccount(platform::vz::ResourceData& d, const core::Config& config);

// Deletes every firewall rule of the network, then the network.
platform::Status forceDeleteComputeNetwork(const platform::vz::ResourceData& d, const core::Config& config,
                                           const std::string& projectId, const std::string& networkName);
platform::Status deleteComputeNetwork(const std::string& projectId, const std::string& networkName,
                                      const core::Config& config);

// Version 0 to 1: skip_delete "true", project_id from the id and, when the
// state holds policy_data, policy_etag from the project's IAM policy (only
// then is the configuration needed; null is refused).
platform::Result<platform::vz::InstanceState> migrateZentaraProjectStateV0toV1(platform::vz::InstanceState state,
                                                                               const core::Config* config);
// The project's IAM policy (asked for in version 3).
platform::Result<nlohmann::json> getProjectIamPolicy(const std::string& project, const core::Config& config);

}  // namespace provider::projects
