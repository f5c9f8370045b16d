#include "provider/core/answer.h"
#include "provider/core/utils.h"
#include "provider/network/resource_compute_shared_vpc_service_project.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"

namespace provider::network {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

constexpr int kServiceProjectWaitMinutes = 20;

using provider::core::Text;

json XpnResource(const std::string& serviceProject) {
  return {{"xpnResource", {{"id", serviceProject}, {"type", "PROJECT"}}}};
}

Result<const core::Config*> Clients(const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientComputeBeta || !config->clientCompute)
    return Fail("the provider's compute clients are not configured");
  return config;
}

// The detach was refused because the project is no longer attached.
bool AlreadyDetached(const platform::Error& err) {
  const platform::rest::ApiError* api = platform::rest::FindApiError(err);
  return api && api->code == 400 && !api->errors.empty() && api->errors.front().reason == "invalidResourceUsage";
}

// The member of the service project's host that the read takes.
constexpr core::MemberCheck kHostNameMembers[] = {{"name", core::Want::kText}};

// The plan's read of the host project a service project is attached to, as
// the project's own read sends it: one that is not there is refused before
// a replacement detaches the service project from its old host.
Status resourceComputeSharedVpcServiceProjectReadHost(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, Clients(meta));
  const std::string host = core::ParentIdOf("projects", Text(d, "host_project"));
  return core::RefuseMissing(
      config->clientComputeBeta->Call(config->context, "projects.get", {.path = {{"project", host}}}),
      Sprintf("Error enabling Shared VPC Resource %q", Text(d, "service_project")), "its host project", host);
}

}  // namespace

core::WrittenOutOperations sharedVpcServiceProjectOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceComputeSharedVpcServiceProjectCreate;
  ops.ops.check_create = core::CreateCheckReading(resourceComputeSharedVpcServiceProjectCreate,
                                                  resourceComputeSharedVpcServiceProjectReadHost);
  ops.ops.read = resourceComputeSharedVpcServiceProjectRead;
  ops.ops.delete_ = resourceComputeSharedVpcServiceProjectDelete;
  return ops;
}

Status resourceComputeSharedVpcServiceProjectCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, Clients(meta));
  const std::string host = core::ParentIdOf("projects", Text(d, "host_project"));
  const std::string service = Text(d, "service_project");
  TV_TRY(json op, config->clientComputeBeta->Call(config->context, "projects.enableXpnResource",
                                                  {.path = {{"project", host}}, .body = XpnResource(service)}));
  // The id goes in before the wait: a wait that runs out keeps it for the
  // next read to settle; only an attach that finished with an error clears it.
  d.SetId(Sprintf("%s/%s", host, service));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::computeOperationWaitTime(env, config->clientComputeBeta->rest(), op, host,
                                                 "Enabling Shared VPC Resource", kServiceProjectWaitMinutes);
      !st) {
    core::ClearIdIfOperationFailed(d, st.error());
    return st;
  }
  return platform::Ok();
}

Status resourceComputeSharedVpcServiceProjectRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, Clients(meta));
  const std::string id = d.Id();
  const size_t slash = id.find('/');
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos)
    return Fail(Sprintf("Error parsing resource ID %s", id));
  const std::string host = id.substr(0, slash);
  const std::string service = id.substr(slash + 1);

  Result<json> got =
      config->clientCompute->Call(config->context, "projects.getXpnHost", {.path = {{"project", service}}});
  if (!got) {
    // Only a 404 says the project has no host; a refused or failed lookup
    // says nothing about the attachment, so it is an error and the
    // attachment stays in the state.
    if (!core::isZentaraApiErrorWithCode(got.error(), 404))
      return core::handleNotFoundError(got.error(), d, Sprintf("Shared VPC service project %q", id));
    logPrintf("[WARN] Removing shared VPC service. The service project is not associated with any host");
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY_STATUS(core::CheckAnswer("Project", *got, kHostNameMembers));
  const std::string name =
      got->is_object() && got->value("name", json()).is_string() ? (*got)["name"].get<std::string>() : "";
  if (name != host) {
    logPrintf("[WARN] Removing shared VPC service. Expected associated host project to be '%s', got '%s'", host,
              name);
    d.SetId("");
    return platform::Ok();
  }
  (void)d.Set("host_project", host);
  (void)d.Set("service_project", service);
  return platform::Ok();
}

Status disableXpnResource(ResourceData& d, const core::Config& config, const std::string& hostProject,
                          const std::string& serviceProject) {
  (void)d;
  TV_TRY(json op, config.clientComputeBeta->Call(config.context, "projects.disableXpnResource",
                                                 {.path = {{"project", hostProject}},
                                                  .body = XpnResource(serviceProject)}));
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientComputeBeta->rest(), op, hostProject,
                                        "Disabling Shared VPC Resource", kServiceProjectWaitMinutes);
}

Status resourceComputeSharedVpcServiceProjectDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, Clients(meta));
  const std::string service = Text(d, "service_project");
  Status st = disableXpnResource(d, *config, core::ParentIdOf("projects", Text(d, "host_project")), service);
  if (!st && !AlreadyDetached(st.error()))
    return Fail(platform::Errorf("Error disabling Shared VPC Resource %q: %w", service, st.error()));
  return platform::Ok();
}

}  // namespace provider::network
