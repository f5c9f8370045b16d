// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/projects/resource_billing_budget.h"
#include "provider/projects/resource_deployment_manager_deployment.h"
#include "provider/projects/resource_resource_manager_lien.h"
#include "provider/projects/resource_sourcerepo_repository.h"

namespace provider::projects {
namespace {

using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

// Deployments answer with operations polled at their own links.
Standin Deployments() {
  auto routes = core::RoutesFor(kDeploymentManagerDeployment, core::DefaultPathOf("DeploymentManagerBasePath"));
  for (ResourceRoute& r : routes) r.operations = ResourceRoute::Operations::kCompute;
  return Standin{.routes = std::move(routes)};
}

// A repository's update carries it under "repo".
Standin Repositories() {
  auto routes = core::RoutesFor(kSourceRepoRepository, core::DefaultPathOf("SourceRepoBasePath"));
  for (ResourceRoute& r : routes) r.update_wrapper = "repo";
  return Standin{.routes = std::move(routes)};
}

// A budget is kept as its create sent it, under "budget", and so is an
// update's: the members its mask names are set inside it.
Standin Budgets() {
  auto routes = core::RoutesFor(kBillingBudget, core::DefaultPathOf("BillingBasePath"));
  for (ResourceRoute& r : routes) r.update_wrapper = "budget";
  return Standin{.routes = std::move(routes)};
}

// A lien must name the operations it blocks.
Standin Liens() {
  auto routes = core::RoutesFor(kResourceManagerLien, core::DefaultPathOf("ResourceManagerBasePath"));
  for (ResourceRoute& r : routes)
    r.requirements = {{.one_of = {"restrictions"}, .message = "Request contains an invalid argument."}};
  return Standin{.routes = std::move(routes)};
}

// Projects, their services and billing are the "projects" API set's; the
// group's other APIs are the "projectgroup" set's.
const StandinRegistration kStandins[] = {
    {"zentara_project", [] { return Apis({"projects"}); }},
    {"zentara_project_service", [] { return Apis({"projects"}); }},
    {"zentara_deployment_manager_deployment", Deployments},
    {"zentara_sourcerepo_repository", Repositories},
    {"zentara_billing_budget", Budgets},
    {"zentara_resource_manager_lien", Liens},
    {"zentara_project_usage_export_bucket", [] { return Apis({"projectgroup"}); }},
    {"zentara_folder", [] { return Apis({"projectgroup"}); }},
    {"zentara_organization_policy", [] { return Apis({"projectgroup"}); }},
    {"zentara_folder_organization_policy", [] { return Apis({"projectgroup"}); }},
    {"zentara_project_organization_policy", [] { return Apis({"projectgroup"}); }},
    {"zentara_organization_iam_custom_role", [] { return Apis({"projectgroup"}); }},
    {"zentara_project_iam_custom_role", [] { return Apis({"projectgroup"}); }},
    {"zentara_service_account", [] { return Apis({"projectgroup"}); }},
    {"zentara_service_account_key", [] { return Apis({"projectgroup"}); }},
    {"zentara_runtimeconfig_config", [] { return Apis({"projectgroup"}); }},
    {"zentara_runtimeconfig_variable", [] { return Apis({"projectgroup"}); }},
    {"zentara_endpoints_service", [] { return Apis({"projectgroup"}); }},
    {"zentara_os_login_ssh_public_key", [] { return Apis({"projectgroup"}); }},
    {"zentara_service_networking_connection", [] { return Apis({"projects", "projectgroup"}); }},
};

}  // namespace
}  // namespace provider::projects
