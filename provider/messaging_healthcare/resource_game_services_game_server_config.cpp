/*
 * Describes the game server config to the engine as nested field tables, URL templates and wait
 * rules, with a custom read for the selectors of a scaling config. On a read the engine hands the
 * service's selector list to that function and stores the blocks it returns. The descriptor has no
 * update form, so the tables and the descriptor must agree: each field a user can set carries
 * ForceNew.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_config.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"
#include "provider/core/self_link_helpers.h"

namespace provider::messaging_healthcare {

using namespace core;

namespace {

// Every selector the service gives becomes a block, one without labels
// too: the create sends such a selector as {}, and dropping it on read
// would plan a new config on every run.
DescValue flattenGameServicesGameServerConfigScalingConfigsSelectors(const DescValue& v, platform::vz::ResourceData&,
                                                                     const Config&) {
  // A missing or malformed list gives null rather than an empty array, and the field then reads as
  // having no blocks.
  if (!v.is_array()) return nullptr;
  DescValue out = DescValue::array();
  for (const DescValue& selector : v) {
    if (!selector.is_object()) continue;
    // Starting from an empty object keeps the block when the selector has no labels. `[{},
    // {"labels": {"region": "eu", "n": 1}}]` becomes two blocks, the first with empty labels and
    // the second with `region` only, as values that are not strings are left out.
    DescValue labels = DescValue::object();
    if (auto it = selector.find("labels"); it != selector.end() && it->is_object())
      for (auto l = it->begin(); l != it->end(); ++l)
        if (l->is_string()) labels[l.key()] = *l;
    // Moving is fine here because `labels` is declared anew for each selector.
    out.push_back({{"labels", std::move(labels)}});
  }
  return out;
}

// The specs are opaque text: sent and stored as written, white space
// included, so any textual change makes a new config.
constexpr Field kGameServicesGameServerConfigFleet[] = {
    {.key = "fleet_spec", .flags = F::Required | F::ForceNew},
    {.key = "name", .flags = F::Optional | F::Computed | F::ForceNew},
};
// `labels` is optional, so a selector block may be empty; the custom read above exists for that
// case.
constexpr Field kGameServicesGameServerConfigSelector[] = {
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew},
};
constexpr Field kGameServicesGameServerConfigSchedule[] = {
    {.key = "start_time", .flags = F::Optional | F::ForceNew},
    {.key = "end_time", .flags = F::Optional | F::ForceNew},
    {.key = "cron_job_duration", .flags = F::Optional | F::ForceNew},
    {.key = "cron_spec", .flags = F::Optional | F::ForceNew},
};
// The selectors need their own read function, while the schedules go through the engine's usual
// one.
constexpr Field kGameServicesGameServerConfigScaling[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "fleet_autoscaler_spec", .flags = F::Required | F::ForceNew},
    {.key = "selectors",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kGameServicesGameServerConfigSelector,
     .flatten = CustomFlatten(flattenGameServicesGameServerConfigScalingConfigsSelectors)},
    {.key = "schedules",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kGameServicesGameServerConfigSchedule},
};
// A new settable field needs ForceNew here and in the nested tables, because a change without it
// would plan an update that no request can carry.
constexpr Field kGameServicesGameServerConfigFields[] = {
    {.key = "config_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "deployment_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew},
    {.key = "fleet_configs",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kGameServicesGameServerConfigFleet},
    {.key = "scaling_configs",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kGameServicesGameServerConfigScaling},
    {.key = "location", .flags = F::Optional | F::ForceNew | F::UrlOnly, .def = DefaultString("global")},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation},
};
// The named parts fill the fields of the same names, which the read URL and the id then use. The
// last form carries no project.
constexpr std::string_view kGameServicesGameServerConfigImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/gameServerDeployments/(?P<deployment_id>[^/]+)/"
    "configs/(?P<config_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<deployment_id>[^/]+)/(?P<config_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<deployment_id>[^/]+)/(?P<config_id>[^/]+)",
};

}  // namespace

// The update timeout is 0 as there is no update to wait for. The create reads the deployment
// first; since a replacement deletes before it creates, a missing deployment must be noticed while
// the old config still exists.
constexpr ResourceDescriptor kGameServicesGameServerConfig{
    .type = "zentara_game_services_game_server_config",
    .service = "GameServices",
    .thing = "GameServerConfig",
    .fields = kGameServicesGameServerConfigFields,
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/gameServerDeployments/"
                  "{{deployment_id}}/configs?configId={{config_id}}",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/gameServerDeployments/"
                "{{deployment_id}}/configs/{{config_id}}",
    .id = "projects/{{project}}/locations/{{location}}/gameServerDeployments/{{deployment_id}}/configs/{{config_id}}",
    .update = UpdateForm::kNone,
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kGameServicesOperations},
    .import_patterns = kGameServicesGameServerConfigImport,
    .create_reads_parent = true,
};

}  // namespace provider::messaging_healthcare
