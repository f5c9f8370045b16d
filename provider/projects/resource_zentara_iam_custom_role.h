// Custom IAM roles: zentara_organization_iam_custom_role (a role of an
// organization) and zentara_project_iam_custom_role (a role of a project).
//
// The twins run one algorithm; what differs (the owner, the name forms, the
// messages, whether a delete of a role already deleted is skipped) is a
// CustomRoleKind. A deleted role stays known to the cloud under its name, so
// a create that finds it deleted revives it (undelete, then write the
// configured values) instead of making a new one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::projects {

struct CustomRoleKind;
const CustomRoleKind& organizationCustomRole();
const CustomRoleKind& projectCustomRole();

std::shared_ptr<platform::vz::Resource> resourceZentaraOrganizationIamCustomRole();
std::shared_ptr<platform::vz::Resource> resourceZentaraProjectIamCustomRole();

platform::Status customRoleCreate(const CustomRoleKind& k, platform::vz::ResourceData& d,
                                  const platform::vz::Meta& meta);
platform::Status customRoleRead(const CustomRoleKind& k, platform::vz::ResourceData& d,
                                const platform::vz::Meta& meta);
platform::Status customRoleUpdate(const CustomRoleKind& k, platform::vz::ResourceData& d,
                                  const platform::vz::Meta& meta);
platform::Status customRoleDelete(const CustomRoleKind& k, platform::vz::ResourceData& d,
                                  const platform::vz::Meta& meta);

}  // namespace provider::projects
