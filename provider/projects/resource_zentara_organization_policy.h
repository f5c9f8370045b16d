// The organization policy of one constraint on one node of the resource
// hierarchy: zentara_organization_policy (an organization),
// zentara_folder_organization_policy (a folder) and
// zentara_project_organization_policy (a project).
//
// The three types are one implementation over a parent descriptor
// (OrgPolicyParent): the field that names the node, the form of the id, the
// importer and the API resource the requests address. A configuration with
// no boolean, list or restore-default block clears the constraint's policy on
// the node; the etag and version of the last read go with the next write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::projects {

// The field set the three types share (and the read-only policy lookups
// copy), built once.
const platform::vz::SchemaMap& schemaOrganizationPolicy();

// What tells the three types apart.
struct OrgPolicyParent {
  std::string_view field;           // "org_id", "folder", "project"
  char idSeparator;                 // between the parent field and the constraint in the id
  std::string_view methodPrefix;    // "organizations", "folders", "projects" (typed-client method ids)
  // The API resource addressed: "organizations/1", "folders/2", "projects/p".
  std::string (*apiResource)(const std::string& parentValue);
  platform::vz::ImportFunc importer;
};

const OrgPolicyParent& organizationPolicyParent();
const OrgPolicyParent& folderPolicyParent();
const OrgPolicyParent& projectPolicyParent();

std::shared_ptr<platform::vz::Resource> resourceZentaraOrganizationPolicy();
std::shared_ptr<platform::vz::Resource> resourceZentaraFolderOrganizationPolicy();
std::shared_ptr<platform::vz::Resource> resourceZentaraProjectOrganizationPolicy();

// The operations of one type, bound to its descriptor.
platform::Status organizationPolicyCreate(const OrgPolicyParent& p, platform::vz::ResourceData& d,
                                          const platform::vz::Meta& meta);
platform::Status organizationPolicyRead(const OrgPolicyParent& p, platform::vz::ResourceData& d,
                                        const platform::vz::Meta& meta);
platform::Status organizationPolicyDelete(const OrgPolicyParent& p, platform::vz::ResourceData& d,
                                          const platform::vz::Meta& meta);
// The set request with the configured policy, within the create time-out.
platform::Status setOrganizationPolicyOf(const OrgPolicyParent& p, platform::vz::ResourceData& d,
                                         const platform::vz::Meta& meta);

platform::Status resourceZentaraOrganizationPolicyImportState(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);
platform::Status resourceFolderOrgPolicyImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceProjectOrgPolicyImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The shared helpers.
bool isOrganizationPolicyUnset(const platform::vz::ResourceData& d);
// The API list policy of the list_policy blocks (null: none).
platform::Result<nlohmann::json> expandListOrganizationPolicy(const platform::vz::Value& blocks);
// The restore-default marker (null: none); a block with default false is
// "Invalid value for restore_policy. Expecting default = true".
platform::Result<nlohmann::json> expandRestoreOrganizationPolicy(const platform::vz::Value& blocks);
platform::vz::Value flattenListOrganizationPolicy(const nlohmann::json& listPolicy);

}  // namespace provider::projects
