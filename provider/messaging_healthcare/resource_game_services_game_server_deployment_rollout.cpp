#include "provider/messaging_healthcare/resource_game_services_game_server_deployment_rollout.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::messaging_healthcare {

using namespace core;

namespace {

constexpr std::string_view kGameServicesGameServerDeploymentRolloutId =
    "projects/{{project}}/locations/global/gameServerDeployments/{{deployment_id}}/rollout";

constexpr Field kGameServicesGameServerDeploymentRolloutSelector[] = {
    {.key = "realms", .kind = Kind::kList, .flags = F::Optional},
};
constexpr Field kGameServicesGameServerDeploymentRolloutOverride[] = {
    {.key = "realms_selector",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kGameServicesGameServerDeploymentRolloutSelector,
     .max_items = 1},
    {.key = "config_version", .flags = F::Optional},
};
// An override of neither member goes as {}, which the service does not
// hold: the read keeps such items as the state holds them, or every plan
// would patch the rollout again. (A selector without realms, which goes not
// at all, is the block of empty members that the plan reads as no block.)
constexpr Field kGameServicesGameServerDeploymentRolloutOverridesAnswered{
    .key = "game_server_config_overrides",
    .kind = Kind::kList,
    .nested = kGameServicesGameServerDeploymentRolloutOverride};

nlohmann::json flattenGameServicesGameServerDeploymentRolloutGameServerConfigOverrides(
    const nlohmann::json& v, platform::vz::ResourceData& d, const Config& c) {
  return KeepUnsentBlocks(kGameServicesGameServerDeploymentRolloutOverride,
                          FlattenField(kGameServicesGameServerDeploymentRolloutOverridesAnswered, v, d, c),
                          d.Get("game_server_config_overrides"));
}

// `deployment_id` shapes the URL and the id, and no update sends it: a
// change makes the other deployment's rollout, leaving this one as it was.
constexpr Field kGameServicesGameServerDeploymentRolloutFields[] = {
    {.key = "deployment_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
    {.key = "default_game_server_config", .flags = F::Required},
    {.key = "game_server_config_overrides",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kGameServicesGameServerDeploymentRolloutOverride,
     .flatten = CustomFlatten(flattenGameServicesGameServerDeploymentRolloutGameServerConfigOverrides)},
    {.key = "name", .flags = F::OutputOnly},
};
// The rollout's own id first: the short forms, unanchored, would read it
// as project "projects" and deployment "p". The other forms end in a
// segment that the id does not use; it fills `name` until the read.
constexpr std::string_view kGameServicesGameServerDeploymentRolloutImport[] = {
    "^projects/(?P<project>[^/]+)/locations/global/gameServerDeployments/(?P<deployment_id>[^/]+)/rollout$",
    "projects/(?P<project>[^/]+)/locations/global/gameServerDeployments/(?P<deployment_id>[^/]+)/rollout/"
    "(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<deployment_id>[^/]+)/(?P<name>[^/]+)",
    "(?P<deployment_id>[^/]+)/(?P<name>[^/]+)",
};

// Whether a failed update had reached the service with its change: its
// wait ran out (an operation that finished with an error changed nothing)
// or the read after it failed.
bool GameServicesRolloutChangeReachedService(const platform::Error& err) {
  if (isOperationFinishedWithError(err)) return false;
  const std::string text = err.Message();
  return text.starts_with("Error waiting for ") || text.starts_with("Error reading ");
}

}  // namespace

constexpr ResourceDescriptor kGameServicesGameServerDeploymentRollout{
    .type = "zentara_game_services_game_server_deployment_rollout",
    .service = "GameServices",
    .thing = "GameServerDeploymentRollout",
    .fields = kGameServicesGameServerDeploymentRolloutFields,
    // The record's create is the update's PATCH of the rollout that the
    // service already holds; the template tells the fake cloud so.
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/global/gameServerDeployments/"
                  "{{deployment_id}}/rollout",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/global/gameServerDeployments/"
                "{{deployment_id}}/rollout",
    .delete_url = "{{GameServicesBasePath}}projects/{{project}}/locations/global/gameServerDeployments/"
                  "{{deployment_id}}/rollout?updateMask=defaultGameServerConfig",
    .id = kGameServicesGameServerDeploymentRolloutId,
    .create_method = "PATCH",
    .delete_method = "PATCH",
    .update = UpdateForm::kMaskFromChanges,
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .import_patterns = kGameServicesGameServerDeploymentRolloutImport,
    .create_reads_parent = true,
};

platform::Status resourceGameServicesGameServerDeploymentRolloutCreate(platform::vz::ResourceData& d,
                                                                        const platform::vz::Meta& meta) {
  TV_TRY(const Config* config, ConfigOf(meta));
  static const std::shared_ptr<const GeneratedType> type = CompileDescriptor(kGameServicesGameServerDeploymentRollout);
  // The deployment's path or link gives the id its name, as it gives the URLs.
  TV_TRY(std::string id, GeneratedId(*type, d, *config));
  d.SetId(id);
  logPrintf("[DEBUG] Creating GameServerDeploymentRollout %q: ", id);
  platform::Status st = GeneratedUpdate(*type, d, *config);
  if (st) return platform::Ok();
  if (GameServicesRolloutChangeReachedService(st.error())) {
    KeepPlannedValues(d);
  } else {
    d.SetId("");
  }
  return platform::Fail(platform::Errorf("Error trying to create GameServerDeploymentRollout: %w", st.error()));
}

std::shared_ptr<platform::vz::Resource> resourceGameServicesGameServerDeploymentRollout() {
  auto record = std::make_shared<platform::vz::Resource>(*BuildGeneratedResource(kGameServicesGameServerDeploymentRollout));
  record->create = resourceGameServicesGameServerDeploymentRolloutCreate;
  return record;
}

}  // namespace provider::messaging_healthcare
