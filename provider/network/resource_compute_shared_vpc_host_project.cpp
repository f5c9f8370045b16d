/*
 * Switches a project's shared-VPC host role on and off and checks that it is still on. Create and
 * delete each start an operation and wait for it, while the read asks for the project and looks at
 * its status. The id is the project name itself; create sets it before the wait and delete clears
 * it after, so a change whose wait ran out stays in the state.
 */
#include "provider/core/answer.h"
#include "provider/core/utils.h"
#include "provider/network/resource_compute_shared_vpc_host_project.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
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

// Shared-VPC waits declare no time-out: the framework's 20 minutes.
constexpr int kSharedVpcWaitMinutes = 20;

using provider::core::Text;

// Turns a missing beta client into an error up front, so the operations can use the pointer
// without testing it again.
Result<const core::Config*> BetaConfig(const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientComputeBeta) return Fail("the provider's compute beta client is not configured");
  return config;
}

}  // namespace

// No update is set: project is the record's only field and also its id, so there is nothing to
// change in place.
core::WrittenOutOperations sharedVpcHostProjectOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceComputeSharedVpcHostProjectCreate;
  ops.ops.read = resourceComputeSharedVpcHostProjectRead;
  ops.ops.delete_ = resourceComputeSharedVpcHostProjectDelete;
  return ops;
}

Status resourceComputeSharedVpcHostProjectCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, BetaConfig(meta));
  const std::string project = Text(d, "project");
  Result<json> op =
      config->clientComputeBeta->Call(config->context, "projects.enableXpnHost", {.path = {{"project", project}}});
  // Returns before SetId, so a refused call leaves no record behind.
  if (!op) return Fail(platform::Errorf("Error enabling Shared VPC Host %q: %w", project, op.error()));
  d.SetId(project);
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::computeOperationWaitTime(env, config->clientComputeBeta->rest(), *op, project,
                                                 "Enabling Shared VPC Host", kSharedVpcWaitMinutes);
      !st) {
    // Only an operation that finished with an error means the project is
    // no host; a wait that ran out keeps it for the next read to settle.
    core::ClearIdIfOperationFailed(d, st.error());
    return st;
  }
  return platform::Ok();
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kHostProjectMembers[] = {
    {"xpnProjectStatus", core::Want::kText},
};
}  // namespace

Status resourceComputeSharedVpcHostProjectRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, BetaConfig(meta));
  // Goes by the id and writes it back to the field at the end, so the two agree even when the
  // field was empty.
  const std::string project = d.Id();
  Result<json> p = config->clientComputeBeta->Call(config->context, "projects.get", {.path = {{"project", project}}});
  if (!p) return core::handleNotFoundError(p.error(), d, Sprintf("Project data for project %q", project));
  TV_TRY_STATUS(core::CheckAnswer("Project", *p, kHostProjectMembers));
  // A missing status becomes a null json, which is unequal to "HOST", so such a project counts as
  // no host.
  const json status = p->is_object() ? p->value("xpnProjectStatus", json()) : json();
  if (status != "HOST") {
    logPrintf("[WARN] Removing Shared VPC host resource %q because it's not enabled server-side", project);
    d.SetId("");
  }
  (void)d.Set("project", project);
  return platform::Ok();
}

Status resourceComputeSharedVpcHostProjectDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, BetaConfig(meta));
  const std::string project = Text(d, "project");
  Result<json> op =
      config->clientComputeBeta->Call(config->context, "projects.disableXpnHost", {.path = {{"project", project}}});
  if (!op) return Fail(platform::Errorf("Error disabling Shared VPC Host %q: %w", project, op.error()));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  TV_TRY_STATUS(core::computeOperationWaitTime(env, config->clientComputeBeta->rest(), *op, project,
                                               "Disabling Shared VPC Host", kSharedVpcWaitMinutes));
  // Reached after a wait that ended well. A refused call or a failed wait returns above with the
  // id in place, so the delete can be run again.
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::network
