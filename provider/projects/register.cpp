#include "provider/projects/register.h"

#include "provider/core/provider_tables.h"
#include "provider/projects/resource_zentara_folder.h"
#include "provider/projects/resource_zentara_iam_custom_role.h"
#include "provider/projects/resource_zentara_organization_policy.h"
#include "provider/projects/resource_zentara_project.h"
#include "provider/projects/resource_zentara_project_service.h"
#include "provider/projects/resource_zentara_service_account.h"
#include "provider/projects/resource_zentara_service_account_key.h"

namespace provider::projects {

platform::Status RegisterResources(core::Registry& registry) {
  struct Row {
    const char* name;
    core::ResourceBuilder builder;
  };
  const Row rows[] = {
      {"zentara_project", resourceZentaraProject},
      {"zentara_project_service", resourceZentaraProjectService},
      {"zentara_folder", resourceZentaraFolder},
      {"zentara_organization_policy", resourceZentaraOrganizationPolicy},
      {"zentara_folder_organization_policy", resourceZentaraFolderOrganizationPolicy},
      {"zentara_project_organization_policy", resourceZentaraProjectOrganizationPolicy},
      {"zentara_organization_iam_custom_role", resourceZentaraOrganizationIamCustomRole},
      {"zentara_project_iam_custom_role", resourceZentaraProjectIamCustomRole},
      {"zentara_service_account", resourceZentaraServiceAccount},
      {"zentara_service_account_key", resourceZentaraServiceAccountKey},
  };
  for (const Row& row : rows) TV_TRY_STATUS(registry.AddResource(row.name, row.builder));
  return platform::Ok();
}

}  // namespace provider::projects
