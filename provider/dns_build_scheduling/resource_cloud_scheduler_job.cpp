/*
 * Describes the scheduler job as nested field tables, and adds the checks and read filters that a
 * table row cannot express. At plan time the hooks refuse two token blocks and reserved header
 * names, while the suppress functions hide differences that come from values the service fills in.
 * On a read, the flatten functions drop headers the service added and prefer the routing held in
 * the state. This matters because every field is force-new: a difference that slips through
 * replaces the job instead of updating it.
 */
#include "provider/dns_build_scheduling/resource_cloud_scheduler_job.h"

#include <re2/re2.h>

#include <map>
#include <memory>

#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "provider/core/validation.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kCloudSchedulerJobId = "projects/{{project}}/locations/{{region}}/jobs/{{name}}";

bool CloudSchedulerJobAttemptDeadlineSuppress(const std::string& key, const std::string& old_value,
                                              const std::string& new_value,
                                              const platform::vz::ResourceDataAccess* d) {
  // Built on the first call and kept, since the field row names a plain function while the shared
  // helper returns a function object. An empty value and "180s" count as equal, whichever of them
  // is in the state.
  static const platform::vz::SchemaDiffSuppressFunc suppress = emptyOrDefaultStringSuppress("180s");
  return suppress(key, old_value, new_value, d);
}

// The paths are written from the root with index 0, which works because `retry_config` holds at
// most one block. Every member row points to this group, so an empty retry block is refused.
constexpr std::string_view kCloudSchedulerJobRetryGroup[] = {
    "retry_config.0.retry_count", "retry_config.0.max_retry_duration", "retry_config.0.min_backoff_duration",
    "retry_config.0.max_backoff_duration", "retry_config.0.max_doublings"};
// The service fills in the limits and waits a retry policy leaves out, and
// answers them: those the configuration leaves out take the answer (a
// replacement at every plan otherwise, every member being force-new).
constexpr Field kCloudSchedulerJobRetryFields[] = {
    {.key = "retry_count", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew,
     .at_least_one_of = kCloudSchedulerJobRetryGroup},
    {.key = "max_retry_duration", .flags = F::Optional | F::Computed | F::ForceNew,
     .at_least_one_of = kCloudSchedulerJobRetryGroup},
    {.key = "min_backoff_duration", .flags = F::Optional | F::Computed | F::ForceNew,
     .at_least_one_of = kCloudSchedulerJobRetryGroup},
    {.key = "max_backoff_duration", .flags = F::Optional | F::Computed | F::ForceNew,
     .at_least_one_of = kCloudSchedulerJobRetryGroup},
    {.key = "max_doublings", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew,
     .at_least_one_of = kCloudSchedulerJobRetryGroup},
};

// `data` has no conversion of its own in either direction: a value the service reports as "eA=="
// is stored as "eA==".
constexpr Field kCloudSchedulerJobPubsubFields[] = {
    {.key = "topic_name", .flags = F::Required | F::ForceNew},
    {.key = "data", .flags = F::Optional | F::ForceNew},
    {.key = "attributes", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew},
};

// As with the retry group, a routing block must set at least one of its three members.
constexpr std::string_view kCloudSchedulerJobRoutingGroup[] = {
    "ambrin_http_target.0.ambrin_routing.0.service", "ambrin_http_target.0.ambrin_routing.0.version",
    "ambrin_http_target.0.ambrin_routing.0.instance"};
constexpr Field kCloudSchedulerJobRoutingFields[] = {
    {.key = "service", .flags = F::Optional | F::ForceNew, .at_least_one_of = kCloudSchedulerJobRoutingGroup},
    {.key = "version", .flags = F::Optional | F::ForceNew, .at_least_one_of = kCloudSchedulerJobRoutingGroup},
    {.key = "instance", .flags = F::Optional | F::ForceNew, .at_least_one_of = kCloudSchedulerJobRoutingGroup},
};

// Header values may carry credentials: they are masked in every logged body
// and traffic dump (the whole map).
constexpr Field kCloudSchedulerJobAmbrinTargetFields[] = {
    {.key = "relative_uri", .flags = F::Required | F::ForceNew},
    {.key = "http_method", .flags = F::Optional | F::ForceNew},
    {.key = "body", .flags = F::Optional | F::ForceNew},
    {.key = "headers", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew | F::Secret,
     .flatten = CustomFlatten(flattenCloudSchedulerJobHttpTargetHeaders)},
    {.key = "ambrin_routing", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobRoutingFields, .max_items = 1,
     .flatten = CustomFlatten(flattenCloudSchedulerJobAmbrinHttpTargetAmbrinRouting)},
};

// `scope` here and `audience` below are optional but not computed, so a value filled in by the
// service would show up as a change to empty. `authHeaderDiffSuppress` hides that case.
constexpr Field kCloudSchedulerJobOAuthFields[] = {
    {.key = "service_account_email", .flags = F::Required | F::ForceNew},
    {.key = "scope", .flags = F::Optional | F::ForceNew},
};
constexpr Field kCloudSchedulerJobOidcFields[] = {
    {.key = "service_account_email", .flags = F::Required | F::ForceNew},
    {.key = "audience", .flags = F::Optional | F::ForceNew},
};
// The suppress function is attached to each token block, not to its members, and tells the members
// apart by the key path it is given. Renaming a token block or a member means changing the names
// compared there too.
constexpr Field kCloudSchedulerJobHttpTargetFields[] = {
    {.key = "uri", .flags = F::Required | F::ForceNew},
    {.key = "http_method", .flags = F::Optional | F::ForceNew},
    {.key = "body", .flags = F::Optional | F::ForceNew},
    {.key = "headers", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew | F::Secret,
     .flatten = CustomFlatten(flattenCloudSchedulerJobHttpTargetHeaders)},
    {.key = "oauth_token", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobOAuthFields, .max_items = 1, .suppress = authHeaderDiffSuppress},
    {.key = "oidc_token", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobOidcFields, .max_items = 1, .suppress = authHeaderDiffSuppress},
};

// Each target row refers to this list, so a configuration with no target is refused just like one
// with two.
constexpr std::string_view kCloudSchedulerJobTargets[] = {"pubsub_target", "http_target", "ambrin_http_target"};
// `name` is configured as "my-job", sent as "projects/p/locations/r1/jobs/my-job" and cut back to
// "my-job" on the read. Without the cut, the force-new field would differ at every plan.
constexpr Field kCloudSchedulerJobFields[] = {
    // The body carries the full name; the configured text enters through
    // its placeholder.
    {.key = "name", .flags = F::Required | F::ForceNew, .expand = TemplateExpand(kCloudSchedulerJobId),
     .flatten = {Flatten::Tag::kName}},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "schedule", .flags = F::Optional | F::ForceNew},
    {.key = "time_zone", .flags = F::Optional | F::ForceNew, .def = DefaultString("Etc/UTC")},
    {.key = "attempt_deadline", .flags = F::Optional | F::ForceNew, .def = DefaultString("180s"),
     .suppress = CloudSchedulerJobAttemptDeadlineSuppress},
    // Zero counts are not sent and the service leaves them out of its
    // answer: read zero-filled, a block of zeros (which sends nothing, so
    // the service fills nothing in) stays as configured instead of
    // replacing the job at every plan.
    {.key = "retry_config", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobRetryFields, .max_items = 1, .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "pubsub_target", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobPubsubFields, .max_items = 1, .exactly_one_of = kCloudSchedulerJobTargets},
    {.key = "ambrin_http_target", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobAmbrinTargetFields, .max_items = 1, .exactly_one_of = kCloudSchedulerJobTargets},
    {.key = "http_target", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kCloudSchedulerJobHttpTargetFields, .max_items = 1, .exactly_one_of = kCloudSchedulerJobTargets},
};
// The shorter forms leave out the project, and the last one the region too; those come from the
// provider's settings.
constexpr std::string_view kCloudSchedulerJobImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/jobs/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

// The header maps are checked whole (a name the service reserves), which a
// row's validator, run per entry, cannot do.
void adjustCloudSchedulerJobSchema(std::map<std::string, platform::vz::Schema, std::less<>>& schema) {
  for (const char* target : {"http_target", "ambrin_http_target"}) {
    auto it = schema.find(target);
    // A target that is absent from the schema or has no nested block is passed over.
    if (it == schema.end() || !it->second.block) continue;
    // The nested schema is held through a shared pointer, so it is copied, changed and then
    // swapped in. Writing through the pointer would change it for every other holder.
    auto block = std::make_shared<platform::vz::SchemaMap>(*it->second.block);
    if (auto h = block->find("headers"); h != block->end()) h->second.validate = validateHttpHeaders();
    it->second.block = std::move(block);
  }
}

constexpr Hooks kCloudSchedulerJobHooks{
    .custom_diff = validateAuthHeaders,
    .adjust_schema = adjustCloudSchedulerJobSchema,
};

std::string CloudSchedulerJobText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

bool CloudSchedulerJobNonEmptyList(const json& v) { return v.is_array() && !v.empty(); }

}  // namespace

// Each missing layer means there is nothing to compare and passes, as for a job with a pubsub
// target. A token block counts as given when its list is not empty, so two empty lists pass as
// well.
platform::Status validateAuthHeaders(platform::vz::ResourceDiff& d, const Config*) {
  const json target = d.Get("http_target");
  if (!target.is_array() || target.empty() || !target[0].is_object()) return platform::Ok();
  const json& t = target[0];
  // Both keys must be known to exist before the lookups below, because `operator[]` on a const
  // json object is undefined for a missing key.
  if (!t.contains("oauth_token") || !t.contains("oidc_token")) return platform::Ok();
  if (CloudSchedulerJobNonEmptyList(t["oidc_token"]) && CloudSchedulerJobNonEmptyList(t["oauth_token"]))
    return platform::Fail("Error in http_target: only one of oauth_token or oidc_token can be specified, but not both.");
  return platform::Ok();
}

// Works on the key path: "http_target.0.oauth_token.0.scope" splits into five parts, with the
// block name at index 2 and the member at index 4. Suppression goes one way only, from a filled
// old value to an empty new one. A scope or audience written in the configuration is still
// compared as usual.
bool authHeaderDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                            const platform::vz::ResourceDataAccess* d) {
  std::vector<std::string> parts;
  // The piece after the last dot is stored before the loop ends, so a key without dots gives one
  // part.
  for (std::size_t from = 0;;) {
    const std::size_t dot = key.find('.', from);
    parts.push_back(key.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  // The length check guards `parts[4]`. Shorter keys, such as one for a token block as a whole,
  // are not suppressed, so adding or removing a block still counts as a change.
  if (parts.size() < 5 || parts[0] != "http_target") return false;
  const std::string& block = parts[2];
  const std::string& attr = parts[4];
  if (block == "oauth_token" && attr == "scope")
    return old_value == canonicalizeServiceScope("cloud-platform") && new_value.empty();
  if (block == "oidc_token" && attr == "audience") {
    // The audience can be judged only against the uri of the same target, which has to be read
    // through `d`.
    if (!d) return false;
    const json uri = d->Get(parts[0] + "." + parts[1] + ".uri");
    return uri.is_string() && uri.get<std::string>() == old_value && new_value.empty();
  }
  return false;
}

// Works on a copy, so the service's answer stays intact, and a missing or non-object value gives
// an empty map. The steps then deal with the user agent, the default content type and the names
// the service adds.
json flattenCloudSchedulerJobHttpTargetHeaders(const json& v, platform::vz::ResourceData&, const Config&) {
  json headers = json::object();
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) headers[it.key()] = it.value();
  // A value that is exactly one of the two known agents is removed with its key. In any other
  // value the platform's agent is cut out and the rest is kept: "my-agent " followed by that agent
  // becomes "my-agent".
  if (auto ua = headers.find("User-Agent"); ua != headers.end()) {
    const std::string value = CloudSchedulerJobText(*ua);
    const std::string ambrin(AmbrinRequestUserAgent);
    if (value == ambrin || value == "Zentara-Cloud-Scheduler") {
      headers.erase(ua);
    } else {
      std::string rest = value;
      // Removes every occurrence; each pass shortens the text, so the loop ends.
      for (std::size_t at; (at = rest.find(ambrin)) != std::string::npos;) rest.erase(at, ambrin.size());
      // Trims the space left where the agent was cut out. If nothing but whitespace remains, the
      // header stays with an empty value.
      const std::size_t first = rest.find_first_not_of(" \t\r\n\v\f");
      const std::size_t last = rest.find_last_not_of(" \t\r\n\v\f");
      *ua = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
    }
  }
  // Just this one content type is dropped; a value such as "application/json" is kept.
  if (auto ct = headers.find("Content-Type");
      ct != headers.end() && CloudSchedulerJobText(*ct) == "application/octet-stream")
    headers.erase(ct);
  // The match may start anywhere in the name and is case-sensitive. "Foo-X-Ambrin-Bar" is dropped
  // because it contains "X-Ambrin-", while "content-length" in lower case stays.
  static const re2::RE2 added("(X-Zentara-|X-Ambrin-|Content-Length).*");
  // `erase` returns the entry after the removed one, so the iterator moves on in the body and the
  // loop header has no step.
  for (auto it = headers.begin(); it != headers.end();)
    it = re2::RE2::PartialMatch(it.key(), added) ? headers.erase(it) : std::next(it);
  return headers;
}

json flattenCloudSchedulerJobAmbrinHttpTargetAmbrinRouting(const json& v, platform::vz::ResourceData& d,
                                                           const Config&) {
  // Tested before the state, so routing that is gone from the answer reads as empty even if the
  // state still holds some.
  if (v.is_null()) return json::array();
  // The state wins over the answer, since any difference in this force-new block would replace the
  // job. With "worker" in the state and "other" at version "v9" in the answer, the result stays
  // "worker" with no version.
  if (CloudSchedulerJobNonEmptyList(d.Get("ambrin_http_target"))) return d.Get("ambrin_http_target.0.ambrin_routing");
  // Reached when the state holds no such target, as on an import; the block is then built from the
  // answer.
  if (!v.is_object() || v.empty()) return json::array();
  json block = json::object();
  // All three members are written, with those the answer lacks as empty text, so the block has the
  // same shape each time.
  for (const char* key : {"service", "version", "instance"}) block[key] = CloudSchedulerJobText(v.value(key, json()));
  return json::array({block});
}

// `UpdateForm::kNone` holds only as long as every field is force-new. A field added without that
// flag would have no request to carry its change.
constexpr ResourceDescriptor kCloudSchedulerJob{
    .type = "zentara_cloud_scheduler_job",
    .service = "CloudScheduler",
    .thing = "Job",
    .fields = kCloudSchedulerJobFields,
    .read_sets_region = true,
    .create_url = "{{CloudSchedulerBasePath}}projects/{{project}}/locations/{{region}}/jobs",
    .read_url = "{{CloudSchedulerBasePath}}projects/{{project}}/locations/{{region}}/jobs/{{name}}",
    .id = kCloudSchedulerJobId,
    .update = UpdateForm::kNone,
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .import_patterns = kCloudSchedulerJobImport,
    .hooks = &kCloudSchedulerJobHooks,
};

}  // namespace provider::dns_build_scheduling
