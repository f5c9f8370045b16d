/*
 * Defines the task queue resource as data for the shared engine: field tables, URL templates and
 * import patterns, gathered by the descriptor at the end. Only three behaviours need code here:
 * two validators that refuse numbers at plan time, and a flattener that rebuilds the routing block
 * from the service's answer and the prior state. On a read the flattener must run while the prior
 * state is still reachable through the resource data, because three of the block's four members
 * come from there.
 */
#include "provider/dns_build_scheduling/resource_cloud_tasks_queue.h"

#include "platform/vz/resource_data.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;

namespace {

// Serves both as the resource id and as the `name` sent in the body, so the two cannot drift
// apart. With project p, location l and name q both read projects/p/locations/l/queues/q.
constexpr std::string_view kCloudTasksQueueId = "projects/{{project}}/locations/{{location}}/queues/{{name}}";

// `host` is the service's, sent back with the prior state's value.
constexpr Field kCloudTasksQueueRoutingFields[] = {
    {.key = "service", .flags = F::Optional},
    {.key = "version", .flags = F::Optional},
    {.key = "instance", .flags = F::Optional},
    {.key = "host", .flags = F::OutputOnly | F::InUpdate},
};
// A number of 0 is not sent, so the service applies its own default, which
// the queue then holds: the plan refuses the 0 of every number below.
platform::vz::Diagnostics validateCloudTasksQueuePositiveRate(const json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  // Zero and negative rates are refused, fractions above zero pass: 0.5 is accepted, 0.0 gives
  // "got 0". A value that is no number passes through without an error.
  if (v.is_number() && v.get<double>() <= 0)
    out.errors.push_back(platform::Errorf("expected %s to be greater than (0), got %v", key, v.get<double>()));
  return out;
}
platform::vz::Diagnostics validateCloudTasksQueueMaxAttempts(const json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  // -1 is the one value below 1 that may be sent; 0 and -2 are both refused.
  if (v.is_number_integer() && v.get<std::int64_t>() < 1 && v.get<std::int64_t>() != -1)
    out.errors.push_back(platform::Errorf("expected %s to be -1 or at least (1), got %d", key, v.get<std::int64_t>()));
  return out;
}

// The burst size cannot be configured, yet it goes back in an update: the mask names rateLimits as
// a whole, so the block has to carry the value the service reported along with the configured
// ones.
constexpr Field kCloudTasksQueueRateLimitFields[] = {
    {.key = "max_dispatches_per_second", .kind = Kind::kFloat, .flags = F::Optional | F::Computed,
     .validate = Validator(validateCloudTasksQueuePositiveRate)},
    {.key = "max_concurrent_dispatches", .kind = Kind::kInt, .flags = F::Optional | F::Computed,
     .validate = IntAtLeast(1)},
    {.key = "max_burst_size", .kind = Kind::kInt, .flags = F::OutputOnly | F::InUpdate},
};
// Each member is optional and computed, so one that is dropped from the configuration keeps its
// value in the state instead of planning a change.
constexpr Field kCloudTasksQueueRetryFields[] = {
    {.key = "max_attempts", .kind = Kind::kInt, .flags = F::Optional | F::Computed,
     .validate = Validator(validateCloudTasksQueueMaxAttempts)},
    {.key = "max_retry_duration", .flags = F::Optional | F::Computed},
    {.key = "min_backoff", .flags = F::Optional | F::Computed},
    {.key = "max_backoff", .flags = F::Optional | F::Computed},
    {.key = "max_doublings", .kind = Kind::kInt, .flags = F::Optional | F::Computed, .validate = IntAtLeast(1)},
};
// Both computed blocks read back whole: a member the answer leaves out is
// its zero value.
constexpr Field kCloudTasksQueueFields[] = {
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly},
    // The body carries the full name; the configured text enters through
    // its placeholder.
    {.key = "name", .flags = F::Optional | F::ForceNew, .expand = TemplateExpand(kCloudTasksQueueId),
     .flatten = {Flatten::Tag::kName}},
    {.key = "ambrin_routing_override", .kind = Kind::kList, .flags = F::Optional,
     .nested = kCloudTasksQueueRoutingFields, .max_items = 1,
     .flatten = CustomFlatten(flattenCloudTasksQueueAmbrinRoutingOverride)},
    {.key = "rate_limits", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kCloudTasksQueueRateLimitFields, .max_items = 1, .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "retry_config", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kCloudTasksQueueRetryFields, .max_items = 1, .flatten = {Flatten::Tag::kZeroFilled}},
};
// The last form has no project, which then comes from the provider's settings. A bare queue name
// matches no form, since the location could not be known.
constexpr std::string_view kCloudTasksQueueImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/queues/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

// A null or other non-string value becomes empty text; get<std::string>() would throw on it.
std::string CloudTasksQueueText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

}  // namespace

json flattenCloudTasksQueueAmbrinRoutingOverride(const json& v, platform::vz::ResourceData& d, const Config&) {
  // No routing in the answer means no block at all, not a block of empty members.
  if (!v.is_object() || v.empty()) return json::array();
  // The lookup is guarded because operator[] on a const json object must not be given a key that
  // is absent.
  json block = {{"host", v.contains("host") ? v["host"] : json(nullptr)}};
  const json prior = d.Get("ambrin_routing_override");
  // False when the state has no such block, as right after an import. The three members then read
  // as "", and a configuration that sets one of them plans an update.
  const bool held = prior.is_array() && !prior.empty();
  for (const char* key : {"service", "version", "instance"})
    block[key] = held ? json(CloudTasksQueueText(d.Get(std::string("ambrin_routing_override.0.") + key))) : json("");
  return json::array({block});
}

// The create URL names only the collection, so the queue's name reaches the service through the
// body. Updates carry a mask built from the changed blocks.
constexpr ResourceDescriptor kCloudTasksQueue{
    .type = "zentara_cloud_tasks_queue",
    .service = "CloudTasks",
    .thing = "Queue",
    .fields = kCloudTasksQueueFields,
    .create_url = "{{CloudTasksBasePath}}projects/{{project}}/locations/{{location}}/queues",
    .read_url = "{{CloudTasksBasePath}}projects/{{project}}/locations/{{location}}/queues/{{name}}",
    .id = kCloudTasksQueueId,
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kCloudTasksQueueImport,
};

}  // namespace provider::dns_build_scheduling
