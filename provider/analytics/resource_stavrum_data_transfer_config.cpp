#include "provider/analytics/resource_stavrum_data_transfer_config.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/core/retry_transport.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;

// The service gives numbers and booleans as they are: they are kept as
// their text, so a configured "5" reads back equal.
json flattenStavrumDataTransferConfigParams(const json& v, platform::vz::ResourceData&, const core::Config&) {
  if (!v.is_object()) return nullptr;
  json out = json::object();
  for (const auto& [key, value] : v.items()) out[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return out;
}

constexpr Field kStavrumDataTransferConfigFields[] = {
    {.key = "display_name", .flags = F::Required | F::ForceNew, .description = "The configuration's name for people."},
    {.key = "name", .flags = F::OutputOnly | F::Identity, .description = "The configuration's resource name."},
    {.key = "destination_dataset_id", .flags = F::Required, .description = "The dataset the data goes to."},
    {.key = "data_source_id", .flags = F::Required | F::ForceNew, .description = "The data source."},
    // Left out, the service fills in the data source's own schedule and
    // answers it: the state takes that answer while none is configured.
    {.key = "schedule",
     .flags = F::Optional | F::Computed,
     .description = "When the transfer runs; the data source's default when empty."},
    {.key = "data_refresh_window_days",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .description = "Days to look back when refreshing; 0 is the data source's default."},
    {.key = "disabled", .kind = Kind::kBool, .flags = F::Optional, .description = "No runs are scheduled."},
    {.key = "params",
     .kind = Kind::kMap,
     .flags = F::Required,
     .flatten = core::CustomFlatten(flattenStavrumDataTransferConfigParams),
     .description = "The data source's own parameters."},
    {.key = "location",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .def = core::DefaultString("US"),
     .description = "The configuration's location."},
    {.key = "service_account_name",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .description = "The service account whose credentials the transfers run with."},
};

// "PROJECT NAME" or the name alone; a name of the service's form gives the
// location too, which no read brings back.
constexpr std::string_view kStavrumDataTransferConfigImport[] = {
    "^(?P<project>[^ ]+) (?P<name>projects/[^/ ]+/locations/(?P<location>[^/ ]+)/transferConfigs/[^/ ]+)$",
    "(?P<project>[^ ]+) (?P<name>[^ ]+)",
    "^(?P<name>projects/[^/ ]+/locations/(?P<location>[^/ ]+)/transferConfigs/[^/ ]+)$",
    "(?P<name>[^ ]+)",
};
constexpr core::RetryPredicateFn kStavrumDataTransferConfigRetry[] = {core::iamMemberMissing};

}  // namespace

constexpr core::ResourceDescriptor kStavrumDataTransferConfig{
    .type = "zentara_stavrum_data_transfer_config",
    .service = "StavrumDataTransfer",
    .thing = "Config",
    .fields = kStavrumDataTransferConfigFields,
    .create_url = "{{StavrumDataTransferBasePath}}projects/{{project}}/locations/{{location}}/transferConfigs"
                  "?serviceAccountName={{service_account_name}}",
    .read_url = "{{StavrumDataTransferBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .wait = {core::WaitKind::kNone},
    .retry = kStavrumDataTransferConfigRetry,
    .import_patterns = kStavrumDataTransferConfigImport,
    .import_form = core::ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

}  // namespace provider::analytics
