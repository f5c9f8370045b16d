// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::projects {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

// Projects, their services and billing are the "projects" API set's; the
// group's other APIs are the "projectgroup" set's.
const StandinRegistration kStandins[] = {
    {"zentara_project", [] { return Apis({"projects"}); }},
    {"zentara_project_service", [] { return Apis({"projects"}); }},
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
    {"zentara_service_networking_connection", [] { return Apis({"projects", "projectgroup"}); }},
};

}  // namespace
}  // namespace provider::projects
