#include "provider/projects/resource_deployment_manager_deployment.h"

#include <any>

#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/service_operations.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// Labels as the service's list of {key, value}; an empty set is an empty
// list, which the body always carries.
Result<json> expandDeploymentManagerDeploymentLabels(const json& v, ResourceData&, const core::Config&) {
  json out = json::array();
  if (!v.is_array()) return out;
  for (const json& label : v) {
    if (!label.is_object()) continue;
    json item = json::object();
    for (const char* member : {"key", "value"})
      if (auto it = label.find(member); it != label.end() && it->is_string() && !it->get<std::string>().empty())
        item[member] = *it;
    out.push_back(std::move(item));
  }
  return out;
}

// The deployment-manager operation, polled at its own link.
Status resourceDeploymentManagerDeploymentWait(const core::WaitCall& call) {
  return core::deploymentManagerOperationWaitTime(core::RequestOperationEnvFor(*call.config), std::any(call.response),
                                                  call.project, call.activity, core::WaitMinutes(call.timeout));
}

// A preview deployment changes its target or labels, or enters preview,
// only as a new deployment.
Status customDiffDeploymentManagerDeployment(platform::vz::ResourceDiff& d, const core::Config*) {
  // Another policy replaces the deployment. The policies are no members of
  // it, so none is known after an import: the first one written then is
  // stored without a replacement, which would delete the deployment taken
  // over (with the policy it was imported without).
  for (std::string_view key : {"create_policy", "delete_policy"})
    if (const json prior = d.GetChange(key).first;
        d.HasChange(key) && prior.is_string() && !prior.get<std::string>().empty())
      TV_TRY_STATUS(d.ForceNew(key));
  if (d.Get("preview") != json(true)) return platform::Ok();
  core::logPrintf("[WARN] Deployment preview set to true - Varozudaz will treat Deployment as recreate-only");
  for (std::string_view key : {"preview", "target", "labels"})
    if (d.HasChange(key)) (void)d.ForceNew(key);
  return platform::Ok();
}

// A deployment whose creation failed is removed if it still exists. The
// create policy may have acquired objects that existed before, so the
// deployment is abandoned, never deleted with its objects: what the failed
// deployment made itself may remain.
void resourceDeploymentManagerDeploymentPostCreateFailure(ResourceData& d, const core::Config& config) {
  auto type = core::CompileDescriptor(kDeploymentManagerDeployment);
  core::logPrintf("[WARN] Attempt to clean up Deployment if it still exists");
  if (Status st = core::GeneratedRead(*type, d, config); !st) {
    core::logPrintf("[WARN] Could not confirm cleanup of Deployment if created in error state: %v", st.error());
    return;
  }
  if (d.Id().empty()) return;
  core::logPrintf("[WARN] Deployment %q still exists, attempting to delete...", d.Id());
  if (Status st = d.Set("delete_policy", "ABANDON"); !st) {
    core::logPrintf("[WARN] Could not confirm cleanup of Deployment if created in error state: %v", st.error());
    return;
  }
  if (Status st = core::GeneratedDelete(*type, d, config); !st) {
    core::logPrintf("[WARN] Could not confirm cleanup of Deployment if created in error state: %v", st.error());
    return;
  }
  core::logPrintf("[WARN] Invalid Deployment was successfully deleted");
  core::logPrintf(
      "[WARN] The failed Deployment was abandoned, not deleted with its resources: resources it created may remain "
      "in the project");
  d.SetId("");
}

constexpr std::string_view kCreatePolicies[] = {"ACQUIRE", "CREATE_OR_ACQUIRE", ""};
constexpr std::string_view kDeletePolicies[] = {"ABANDON", "DELETE", ""};

constexpr Field kConfigFields[] = {
    {.key = "content", .flags = F::Required, .description = "The full YAML contents of your configuration file."},
};
constexpr Field kImportFields[] = {
    {.key = "content", .flags = F::Optional, .description = "The full contents of the template that you want to import."},
    {.key = "name",
     .flags = F::Optional,
     .description = "The name of the template to import, as declared in the YAML configuration."},
};
constexpr Field kTargetFields[] = {
    {.key = "config",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kConfigFields,
     .max_items = 1,
     .description = "The root configuration file to use for this deployment."},
    {.key = "imports",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kImportFields,
     .description = "Specifies import files for this configuration. This can be used to import templates or other "
                    "files. For example, you might import a text file in order to use the file in a template."},
};
constexpr Field kLabelFields[] = {
    {.key = "key", .flags = F::Optional, .description = "Key for label."},
    {.key = "value", .flags = F::Optional, .description = "Value of label."},
};
constexpr Field kDeploymentFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .description = "Unique name for the deployment"},
    {.key = "description", .flags = F::Optional, .description = "Optional user-provided description of deployment."},
    {.key = "labels",
     .kind = Kind::kSet,
     .flags = F::Optional | F::AlwaysSent,
     .nested = kLabelFields,
     .expand = core::CustomExpand(expandDeploymentManagerDeploymentLabels),
     .description = "Key-value pairs to apply to this labels."},
    {.key = "target",
     .kind = Kind::kList,
     .flags = F::Required | F::InputOnly,
     .nested = kTargetFields,
     .max_items = 1,
     .description = "Parameters that define your deployment, including the deployment configuration and relevant "
                    "templates."},
    {.key = "preview",
     .kind = Kind::kBool,
     .flags = F::Optional | F::UrlOnly,
     .def = core::DefaultBool(false),
     .description = "If set to true, a deployment is created with \"shell\" resources that are not actually "
                    "instantiated. This allows you to preview a deployment. It can be updated to false to actually "
                    "deploy with real resources."},
    {.key = "create_policy",
     .flags = F::Optional | F::UrlOnly,
     .def = core::DefaultString("CREATE_OR_ACQUIRE"),
     .validate = core::OneOf(kCreatePolicies),
     .description = "Set the policy to use for creating new resources. Only used on create and update. Valid values "
                    "are 'CREATE_OR_ACQUIRE' (default) or 'ACQUIRE'.",
     .not_updated = "a query parameter of the requests: another policy replaces, and the first one written after "
                    "an import is only stored"},
    {.key = "delete_policy",
     .flags = F::Optional | F::UrlOnly,
     .def = core::DefaultString("DELETE"),
     .validate = core::OneOf(kDeletePolicies),
     .description = "Set the policy to use for deleting new resources on update/delete. Valid values are 'DELETE' "
                    "(default) or 'ABANDON'.",
     .not_updated = "a query parameter of the requests: another policy replaces, and the first one written after "
                    "an import is only stored"},
    {.key = "deployment_id", .flags = F::OutputOnly, .api = "id", .description = "Unique identifier for deployment. "
                                                                                  "Output only."},
    {.key = "manifest",
     .flags = F::OutputOnly,
     .description = "Output only. URL of the manifest representing the last manifest that was successfully deployed."},
    {.key = "self_link", .flags = F::OutputOnly, .description = "Output only. Server defined URL for the resource."},
};

#define TV_DEPLOYMENT "{{DeploymentManagerBasePath}}projects/{{project}}/global/deployments/{{name}}"
constexpr std::string_view kPreviewGroup[] = {"preview"};
constexpr std::string_view kContentGroup[] = {"description", "labels", "target"};
constexpr core::UpdateGroup kDeploymentGroups[] = {
    {.fields = kPreviewGroup,
     .url = TV_DEPLOYMENT "?preview={{preview}}&createPolicy={{create_policy}}&deletePolicy={{delete_policy}}",
     .method = "PATCH",
     .fingerprint = true},
    {.fields = kContentGroup,
     .url = TV_DEPLOYMENT "?preview={{preview}}&createPolicy={{create_policy}}&deletePolicy={{delete_policy}}",
     .method = "PATCH",
     .fingerprint = true},
};
constexpr std::string_view kDeploymentImport[] = {"projects/(?P<project>[^/]+)/deployments/(?P<name>[^/]+)",
                                                  "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};
constexpr core::Hooks kDeploymentHooks{.create_failed = resourceDeploymentManagerDeploymentPostCreateFailure,
                                       .custom_diff = customDiffDeploymentManagerDeployment};

}  // namespace

constexpr core::ResourceDescriptor kDeploymentManagerDeployment{
    .type = "zentara_deployment_manager_deployment",
    .service = "DeploymentManager",
    .thing = "Deployment",
    .fields = kDeploymentFields,
    .create_url = "{{DeploymentManagerBasePath}}projects/{{project}}/global/deployments?preview={{preview}}&"
                  "createPolicy={{create_policy}}",
    .read_url = TV_DEPLOYMENT,
    .delete_url = TV_DEPLOYMENT "?deletePolicy={{delete_policy}}",
    .id = "projects/{{project}}/deployments/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kDeploymentGroups,
    .timeouts = {.create = 60, .update = 60, .delete_ = 60},
    .wait = {core::WaitKind::kCustom, nullptr, resourceDeploymentManagerDeploymentWait},
    .import_patterns = kDeploymentImport,
    .hooks = &kDeploymentHooks,
};

#undef TV_DEPLOYMENT

}  // namespace provider::projects
