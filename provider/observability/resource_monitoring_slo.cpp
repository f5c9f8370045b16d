/*
 * Describes the service-level objective resource: a field table, the descriptor built on it, and
 * the functions the engine calls to check, convert and correct values. The goal is checked while
 * planning, the expander turns days into duration text for requests, and the flattener turns the
 * answer's text back into days. The encoder removes the objective's id from the body because the
 * create URL carries it. After an import the decoder recovers `service` from the object's name,
 * since the user gives only that name and perhaps a project.
 */
#include "provider/observability/resource_monitoring_slo.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/timefmt.h"
#include "platform/vz/resource_data.h"
#include "provider/core/text.h"

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

// The match is case-sensitive, so "week" is refused; "" is in the list so that an empty text
// passes.
constexpr std::string_view kSloCalendarPeriods[] = {"DAY", "WEEK", "FORTNIGHT", "MONTH", ""};
constexpr std::string_view kSloPeriods[] = {"rolling_period_days", "calendar_period"};

constexpr Field kSloLatencyFields[] = {
    {.key = "threshold", .flags = F::Required},
};
constexpr Field kSloBasicSliFields[] = {
    {.key = "latency", .kind = Kind::kList, .flags = F::Required, .nested = kSloLatencyFields, .max_items = 1},
    {.key = "location", .kind = Kind::kSet, .flags = F::Optional},
    {.key = "method", .kind = Kind::kSet, .flags = F::Optional},
    {.key = "version", .kind = Kind::kSet, .flags = F::Optional},
};
// Rows in the update mask's order.
constexpr Field kSloFields[] = {
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "service", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "display_name", .flags = F::Optional},
    {.key = "goal", .kind = Kind::kFloat, .flags = F::Required, .validate = Validator(validateMonitoringSloGoal)},
    {.key = "rolling_period_days", .kind = Kind::kInt, .flags = F::Optional, .api = "rollingPeriod",
     .validate = IntBetween(1, 30), .expand = CustomExpand(expandMonitoringSloRollingPeriodDays),
     .flatten = CustomFlatten(flattenMonitoringSloRollingPeriodDays), .exactly_one_of = kSloPeriods},
    {.key = "calendar_period", .flags = F::Optional, .validate = OneOf(kSloCalendarPeriods),
     .exactly_one_of = kSloPeriods},
    // The indicator object holds the basic indicator alone: every update
    // carries it whole, the mask names it when the block changed, and an
    // answer without the indicator keeps the stored block.
    {.key = "basic_sli", .kind = Kind::kList, .flags = F::Required, .api = "serviceLevelIndicator.basicSli",
     .nested = kSloBasicSliFields, .max_items = 1, .mask = "serviceLevelIndicator"},
    // Goes to the create URL alone (the encoder drops it from the body); the
    // read takes it from the name's last segment.
    {.key = "slo_id", .flags = F::Optional | F::Computed | F::ForceNew, .api = "name",
     .validate = Regexp("^[a-z0-9\\-]+$"), .flatten = {Flatten::Tag::kName}},
};
constexpr std::string_view kSloImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr Hooks kSloHooks{.encoder = resourceMonitoringSloEncoder, .decoder = resourceMonitoringSloDecoder};

constexpr std::int64_t kSloSecondsPerDay = 86400;

}  // namespace

// `create_reads_parent` has the plan of a create read the service first. Updates send a mask built
// from the changed fields, and no retry predicate is set, so a conflict goes straight to the user.
constexpr ResourceDescriptor kMonitoringSlo{
    .type = "zentara_monitoring_slo",
    .service = "Monitoring",
    .thing = "Slo",
    .fields = kSloFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/services/{{service}}/serviceLevelObjectives"
                  "?serviceLevelObjectiveId={{slo_id}}",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .lock = "monitoring/project/{{project}}/service/{{service}}",
    .import_patterns = kSloImport,
    .import_form = ImportForm::kKeepId,
    .create_reads_parent = true,
    .hooks = &kSloHooks,
};

platform::vz::Diagnostics validateMonitoringSloGoal(const json& v, const std::string&) {
  platform::vz::Diagnostics out;
  // A value that is not a number gets no message from this check, only numbers are compared.
  if (!v.is_number()) return out;
  const double goal = v.get<double>();
  // The upper bound is included and the lower is not: 0.999 passes, while 0.9999 and 0 are
  // refused.
  if (goal <= 0 || goal > 0.999)
    out.errors.push_back(platform::Error(platform::Sprintf("goal %f must be > 0 and <= 0.999", goal)));
  return out;
}

platform::Result<json> expandMonitoringSloRollingPeriodDays(const json& v, platform::vz::ResourceData&,
                                                            const Config&) {
  // Null passes through as null, ahead of the integer test that would otherwise turn an unset
  // field into an error.
  if (v.is_null()) return json(nullptr);
  if (!v.is_number_integer()) return platform::Fail(platform::Errorf("unexpected value is not int: %s", valueText(v)));
  const std::int64_t days = v.get<std::int64_t>();
  if (days == 0) return json("");
  // The field's validator allows 1 to 30 days, so the largest product is 30 * 86400 = 2592000, far
  // inside 64 bits.
  return json(std::to_string(days * kSloSecondsPerDay) + "s");
}

json flattenMonitoringSloRollingPeriodDays(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return json(nullptr);
  auto period = platform::ParseDuration(v.get_ref<const std::string&>());
  if (!period) return json(nullptr);
  // Both steps round down for positive periods: "3600s" gives 0, which is a set value and differs
  // from the null of an empty text.
  return json(std::chrono::duration_cast<std::chrono::seconds>(*period).count() / kSloSecondsPerDay);
}

platform::Result<json> resourceMonitoringSloEncoder(platform::vz::ResourceData&, const Config&, json body) {
  // The body has a "name" because `slo_id` is mapped to that API member; erasing a key that is
  // absent does nothing.
  body.erase("name");
  return body;
}

platform::Result<std::optional<json>> resourceMonitoringSloDecoder(platform::vz::ResourceData& d, const Config&,
                                                                  json response) {
  // A `service` already known wins and the answer passes unchanged; only an empty one is filled
  // from the name.
  const json service = d.Get("service");
  if (service.is_string() && !service.get_ref<const std::string&>().empty()) return std::optional<json>(response);
  auto name = response.find("name");
  if (name == response.end() || !name->is_string()) return std::optional<json>(std::move(response));
  // This refers into `response`, so the final move may happen only after the loop is done with it.
  const std::string& text = name->get_ref<const std::string&>();
  constexpr std::string_view kMarker = "services/";
  // The segment after "services/" at the start or after a "/".
  for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + 1)) {
    // Skips a match inside a longer segment, such as "microservices/"; testing `at` first keeps
    // the index from going below zero.
    if (at != 0 && text[at - 1] != '/') continue;
    const size_t begin = at + kMarker.size();
    // In "projects/p/services/shop/serviceLevelObjectives/fast" the marker is at 11, `begin` is 20
    // and the next slash is at 24, giving "shop". With no further slash, `substr` runs to the end
    // of the text.
    const std::string id = text.substr(begin, text.find('/', begin) - begin);
    if (!id.empty()) {
      if (platform::Status st = d.Set("service", id); !st) return platform::Fail(st.error());
    }
    // The first whole "services/" segment settles the search, even when the id after it is empty.
    break;
  }
  return std::optional<json>(std::move(response));
}

}  // namespace provider::observability
