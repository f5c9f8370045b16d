/*
 * Describes the uptime check as constexpr tables of fields, which one descriptor ties to its URLs,
 * retry predicate, import patterns and update form. Values pass between configuration, request and
 * state by the rules in those rows; hooks step in only where a plain copy would be wrong. The
 * password and header hooks look up earlier values through ResourceData and so depend on what it
 * holds at the time of a read. The group id hooks work as a pair, one shortening the value on its
 * way out and the other rebuilding it on its way in.
 */
#include "provider/observability/resource_monitoring_uptime_check_config.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

// The service obscures or drops the password in its answers: the read keeps
// what the state (or the configuration) holds.
json flattenMonitoringUptimeCheckConfigHttpCheckAuthInfoPassword(const json&, platform::vz::ResourceData& d,
                                                                const Config&) {
  // The answer is not looked at, so a password changed at the service does not show up as a
  // difference. The fixed 0 indexes fit because both lists allow one item.
  return d.Get("http_check.0.auth_info.0.password");
}

// With mask_headers on, the service answers each header's value obscured: a
// header it still holds keeps the value last applied, which the obscured
// text would otherwise replace on every read (and the plan send again).
json flattenMonitoringUptimeCheckConfigHttpCheckHeaders(const json& v, platform::vz::ResourceData& d,
                                                        const Config&) {
  const json masked = d.Get("http_check.0.mask_headers");
  const json stored = d.Get("http_check.0.headers");
  // Without a boolean mask_headers that is true, or without stored headers to take values from,
  // the answer goes through as it came. The type test comes before get<bool>(), which throws on a
  // value of another type.
  if (!v.is_object() || !masked.is_boolean() || !masked.get<bool>() || !stored.is_object()) return v;
  json out = v;
  // The walk is over the answer's headers, not the stored ones, so a header gone from the service
  // also leaves the state, and one added there keeps its obscured text. Stored {"a": "b", "d":
  // "e"} against an answer of {"a": "***", "c": "***"} gives {"a": "b", "c": "***"}.
  for (auto& [name, value] : out.items())
    if (auto it = stored.find(name); it != stored.end()) value = *it;
  return out;
}

// The match is case-sensitive: "INSTANCE" passes and "instance" is refused.
constexpr std::string_view kUptimeCheckResourceTypes[] = {"RESOURCE_TYPE_UNSPECIFIED", "INSTANCE",
                                                          "AWS_ELB_LOAD_BALANCER", ""};
constexpr std::string_view kUptimeCheckRemoved = "This field never worked, and will be removed in 3.0.0.";
// Both probe fields point to this one list, so giving neither or both is refused. A new kind of
// probe needs its name here as well as its own row.
constexpr std::string_view kUptimeCheckProbes[] = {"http_check", "tcp_check"};
constexpr std::string_view kUptimeCheckTargets[] = {"monitored_resource", "resource_group"};
// An http_check block must set one of these. validate_ssl is not among them, and the default of
// path does not count, so a block holding only validate_ssl is refused.
constexpr std::string_view kUptimeCheckHttpMembers[] = {
    "http_check.0.auth_info", "http_check.0.port",    "http_check.0.headers",
    "http_check.0.path",      "http_check.0.use_ssl", "http_check.0.mask_headers"};
// Either member is enough: a resource group with only a resource_type is accepted.
constexpr std::string_view kUptimeCheckGroupMembers[] = {"resource_group.0.resource_type",
                                                         "resource_group.0.group_id"};

constexpr Field kUptimeCheckContentMatcherFields[] = {
    {.key = "content", .flags = F::Required},
};
constexpr Field kUptimeCheckAuthInfoFields[] = {
    {.key = "username", .flags = F::Required},
    {.key = "password", .flags = F::Required | F::Sensitive,
     .flatten = CustomFlatten(flattenMonitoringUptimeCheckConfigHttpCheckAuthInfoPassword)},
};
// The port is Computed as well as Optional, so the number the service picks can be stored without
// the next plan asking for its removal.
constexpr Field kUptimeCheckHttpFields[] = {
    {.key = "auth_info", .kind = Kind::kList, .flags = F::Optional, .nested = kUptimeCheckAuthInfoFields,
     .max_items = 1, .at_least_one_of = kUptimeCheckHttpMembers},
    // Unset (or 0, which is not sent), the service chooses 80, or 443 with
    // SSL: the plan refuses a 0, which the check would never hold.
    {.key = "port", .kind = Kind::kInt, .flags = F::Optional | F::Computed, .validate = IntBetween(1, 65535),
     .at_least_one_of = kUptimeCheckHttpMembers},
    {.key = "headers", .kind = Kind::kMap, .flags = F::Optional,
     .flatten = CustomFlatten(flattenMonitoringUptimeCheckConfigHttpCheckHeaders),
     .at_least_one_of = kUptimeCheckHttpMembers},
    {.key = "path", .flags = F::Optional, .def = DefaultString("/"), .at_least_one_of = kUptimeCheckHttpMembers},
    {.key = "use_ssl", .kind = Kind::kBool, .flags = F::Optional, .at_least_one_of = kUptimeCheckHttpMembers},
    {.key = "validate_ssl", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "mask_headers", .kind = Kind::kBool, .flags = F::Optional, .at_least_one_of = kUptimeCheckHttpMembers},
};
constexpr Field kUptimeCheckTcpFields[] = {
    {.key = "port", .kind = Kind::kInt, .flags = F::Required},
};
// The suppress hook lets a configured "7" stand against a stored "projects/p/groups/7". Without it
// the two spellings would differ and, as the field is ForceNew, replace the check.
constexpr Field kUptimeCheckResourceGroupFields[] = {
    {.key = "resource_type", .flags = F::Optional | F::ForceNew, .validate = OneOf(kUptimeCheckResourceTypes),
     .at_least_one_of = kUptimeCheckGroupMembers},
    {.key = "group_id", .flags = F::Optional | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandMonitoringUptimeCheckConfigResourceGroupGroupId),
     .flatten = CustomFlatten(flattenMonitoringUptimeCheckConfigResourceGroupGroupId),
     .at_least_one_of = kUptimeCheckGroupMembers},
};
// A change inside the block, such as another host label, replaces the check instead of patching
// it.
constexpr Field kUptimeCheckMonitoredResourceFields[] = {
    {.key = "type", .flags = F::Required | F::ForceNew},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Required | F::ForceNew},
};
// These rows stay in the schema so that a configuration still naming one is refused with the
// removal message.
constexpr Field kUptimeCheckInternalCheckerFields[] = {
    {.key = "display_name", .flags = F::Optional | F::Computed, .removed = kUptimeCheckRemoved},
    {.key = "velt_zone", .flags = F::Optional | F::Computed, .removed = kUptimeCheckRemoved},
    {.key = "name", .flags = F::Optional | F::Computed, .removed = kUptimeCheckRemoved},
    {.key = "network", .flags = F::Optional | F::Computed, .removed = kUptimeCheckRemoved},
    {.key = "peer_project_id", .flags = F::Optional | F::Computed, .removed = kUptimeCheckRemoved},
};
// Rows in the update mask's order.
constexpr Field kUptimeCheckFields[] = {
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "uptime_check_id", .flags = F::OutputOnly, .api = "name", .flatten = {Flatten::Tag::kName}},
    {.key = "display_name", .flags = F::Required},
    {.key = "period", .flags = F::Optional | F::ForceNew, .def = DefaultString("300s")},
    {.key = "timeout", .flags = F::Required},
    {.key = "content_matchers", .kind = Kind::kList, .flags = F::Optional, .nested = kUptimeCheckContentMatcherFields},
    {.key = "selected_regions", .kind = Kind::kList, .flags = F::Optional},
    {.key = "http_check", .kind = Kind::kList, .flags = F::Optional, .nested = kUptimeCheckHttpFields,
     .max_items = 1, .exactly_one_of = kUptimeCheckProbes},
    {.key = "tcp_check", .kind = Kind::kList, .flags = F::Optional, .nested = kUptimeCheckTcpFields,
     .max_items = 1, .exactly_one_of = kUptimeCheckProbes},
    {.key = "resource_group", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kUptimeCheckResourceGroupFields, .max_items = 1, .exactly_one_of = kUptimeCheckTargets},
    {.key = "monitored_resource", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kUptimeCheckMonitoredResourceFields, .max_items = 1, .exactly_one_of = kUptimeCheckTargets},
    {.key = "is_internal", .kind = Kind::kBool, .flags = F::Optional | F::Computed | F::StateOnly,
     .removed = kUptimeCheckRemoved},
    {.key = "internal_checkers", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::StateOnly,
     .nested = kUptimeCheckInternalCheckerFields, .removed = kUptimeCheckRemoved},
};
// A group stops at a space but takes slashes, so "projects/p/uptimeCheckConfigs/x" lands whole in
// `name`, the form that the read URL needs.
constexpr std::string_view kUptimeCheckImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kUptimeCheckRetry[] = {isMonitoringRetryableError};

}  // namespace

// The create URL is built from the project, while the read URL puts only the base path before
// `name`, which already starts with "projects/". The name must therefore be taken from the
// create's answer before the first read.
constexpr ResourceDescriptor kMonitoringUptimeCheckConfig{
    .type = "zentara_monitoring_uptime_check_config",
    .service = "Monitoring",
    .thing = "UptimeCheckConfig",
    .fields = kUptimeCheckFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/uptimeCheckConfigs",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .retry = kUptimeCheckRetry,
    .import_patterns = kUptimeCheckImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

platform::Result<json> expandMonitoringUptimeCheckConfigResourceGroupGroupId(const json& v,
                                                                            platform::vz::ResourceData&,
                                                                            const Config&) {
  // A value that is not a string passes through unchanged, since get_ref would throw on it.
  if (!v.is_string()) return v;
  return json(std::string(lastPathSegment(v.get_ref<const std::string&>())));
}

json flattenMonitoringUptimeCheckConfigResourceGroupGroupId(const json& v, platform::vz::ResourceData& d,
                                                          const Config&) {
  // This comes before the formatting, which would otherwise put the "projects/.../groups/" prefix
  // on a group that has no id.
  if (v.is_null()) return json("");
  // The project comes from the resource's own data, not from the answer: "7" with project "p"
  // becomes "projects/p/groups/7".
  return json(platform::Sprintf("projects/%s/groups/%s", valueText(d.Get("project")), valueText(v)));
}

}  // namespace provider::observability
