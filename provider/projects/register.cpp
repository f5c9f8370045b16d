/*
 * Fills the provider's registry with this group's resource types and installs the group's
 * service-usage calls as the default for batches. Types reach the registry by three routes:
 * builder functions, generated descriptors, and operation sets for types whose records the core
 * writes out. The first refusal by the registry ends the registration and is returned to the
 * caller.
 */
#include "provider/projects/register.h"

#include "provider/core/batcher.h"
#include "provider/core/provider_tables.h"
#include "provider/core/written_out_resources.h"
#include "provider/projects/project_services.h"
#include "provider/projects/resource_billing_budget.h"
#include "provider/projects/resource_deployment_manager_deployment.h"
#include "provider/projects/resource_os_login_ssh_public_key.h"
#include "provider/projects/resource_resource_manager_lien.h"
#include "provider/projects/resource_service_usage_consumer_quota_override.h"
#include "provider/projects/resource_sourcerepo_repository.h"
#include "provider/projects/resource_zentara_endpoints_service.h"
#include "provider/projects/resource_zentara_folder.h"
#include "provider/projects/resource_zentara_iam_custom_role.h"
#include "provider/projects/resource_zentara_organization_policy.h"
#include "provider/projects/resource_zentara_project.h"
#include "provider/projects/resource_zentara_project_service.h"
#include "provider/projects/resource_zentara_project_usage_export_bucket.h"
#include "provider/projects/resource_zentara_runtimeconfig_config.h"
#include "provider/projects/resource_zentara_runtimeconfig_variable.h"
#include "provider/projects/resource_zentara_service_account.h"
#include "provider/projects/resource_zentara_service_account_key.h"
#include "provider/projects/resource_zentara_service_networking_connection.h"

namespace provider::projects {

// Nothing is undone on failure: types added before the refused one stay in the registry, and the
// default service-usage calls stay set.
platform::Status RegisterResources(core::Registry& registry) {
  // The service-usage batches of every type send through this group's calls.
  core::SetDefaultServiceUsageCalls(serviceUsageCallsFor);
  // Pairs the type name used in configurations with the function that builds the resource, so that
  // adding such a type takes one more row.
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
      {"zentara_runtimeconfig_config", resourceRuntimeconfigConfig},
      {"zentara_runtimeconfig_variable", resourceRuntimeconfigVariable},
      {"zentara_endpoints_service", resourceEndpointsService},
  };
  // Rows are added in table order, so an error concerns the first row that was refused and later
  // rows are not tried.
  for (const Row& row : rows) TV_TRY_STATUS(registry.AddResource(row.name, row.builder));
  // These types are described by constant descriptors that carry their own type name, such as
  // "zentara_billing_budget" in kBillingBudget, so no name is given here.
  for (const core::ResourceDescriptor* d : {&kResourceManagerLien, &kSourceRepoRepository, &kOSLoginSSHPublicKey,
                                             &kServiceUsageConsumerQuotaOverride, &kBillingBudget,
                                             &kDeploymentManagerDeployment})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  // For these last two types only the operations are supplied, under a name that must match the
  // record written out by the core.
  TV_TRY_STATUS(
      registry.AddWrittenOutOperations("zentara_service_networking_connection", serviceNetworkingConnectionOperations()));
  return registry.AddWrittenOutOperations("zentara_project_usage_export_bucket", projectUsageBucketOperations());
}

}  // namespace provider::projects
