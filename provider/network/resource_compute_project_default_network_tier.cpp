#include "provider/network/resource_compute_project_default_network_tier.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"

namespace provider::network {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The tier's wait, whatever the timeouts say.
constexpr int kTierWaitMinutes = 4;

Result<const core::Config*> ComputeConfig(const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientCompute) return Fail("the provider's compute client is not configured");
  return config;
}

// An operation's numeric id, given as a number or as its decimal text.
std::uint64_t OperationId(const json& op) {
  const json id = op.is_object() ? op.value("id", json()) : json();
  if (id.is_number_unsigned() || id.is_number_integer()) return id.get<std::uint64_t>();
  if (id.is_string()) {
    std::uint64_t v = 0;
    for (char c : id.get<std::string>()) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  }
  return 0;
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceComputeProjectDefaultNetworkTier() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"network_tier", String().Required().Validate(StringInSlice({"PREMIUM", "STANDARD"}, false))},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceComputeProjectDefaultNetworkTierCreateOrUpdate;
  r->read = resourceComputeProjectDefaultNetworkTierRead;
  r->update = resourceComputeProjectDefaultNetworkTierCreateOrUpdate;
  r->delete_ = resourceComputeProjectDefaultNetworkTierDelete;
  r->importer = ImportStatePassthrough;
  return r;
}

Status resourceComputeProjectDefaultNetworkTierCreateOrUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComputeConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  platform::vz::Value tier = d.Get("network_tier");
  Result<json> op = config->clientCompute->Call(
      config->context, "projects.setDefaultNetworkTier",
      {.path = {{"project", project}}, .body = json{{"networkTier", tier.is_string() ? tier : json("")}}});
  if (!op) return Fail(platform::Errorf("SetDefaultNetworkTier failed: %w", op.error()));
  logPrintf("[DEBUG] SetDefaultNetworkTier: %d (%s)", OperationId(*op),
            op->is_object() ? op->value("selfLink", std::string()) : std::string());
  // The id goes in before the wait: a wait that runs out keeps it for the
  // next read to settle; only a set that finished with an error clears it
  // (an update keeps it whatever happens).
  const bool creating = d.Id().empty();
  d.SetId(project);
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::computeOperationWaitTime(env, config->clientCompute->rest(), *op, project,
                                                 "SetDefaultNetworkTier", kTierWaitMinutes);
      !st) {
    if (creating) core::ClearIdIfOperationFailed(d, st.error());
    return Fail(platform::Errorf("SetDefaultNetworkTier failed: %w", st.error()));
  }
  return resourceComputeProjectDefaultNetworkTierRead(d, meta);
}

Status resourceComputeProjectDefaultNetworkTierRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComputeConfig(meta));
  const std::string project = d.Id();
  Result<json> p = config->clientCompute->Call(config->context, "projects.get", {.path = {{"project", project}}});
  if (!p) return core::handleNotFoundError(p.error(), d, platform::Sprintf("Project data for project %q", project));
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Project", *p));
  TV_TRY(std::string tier, record.Text("defaultNetworkTier"));
  if (Status st = d.Set("network_tier", tier); !st)
    return Fail(platform::Errorf("Error setting default network tier: %w", st.error()));
  (void)d.Set("project", project);
  return platform::Ok();
}

Status resourceComputeProjectDefaultNetworkTierDelete(ResourceData& d, const Meta&) {
  logPrintf("[WARNING] Default Network Tier will be only removed from Varozudaz state, but will be left intact on VELT.");
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::network
