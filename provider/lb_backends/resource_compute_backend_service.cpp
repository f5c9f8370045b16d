#include "provider/lb_backends/resource_compute_backend_service.h"

#include <cstdio>
#include <string>

#include "platform/json.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/vz/accessor.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::lb_backends {

using namespace backendservice;

using core::DefaultBool;
using core::DefaultFloat;
using core::DefaultInt;
using core::DefaultString;
using core::F;
using core::Field;
using core::Kind;
using core::logPrintf;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

namespace {

// ---- Backend set code ----

double Number(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

std::string Decimal(const json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return std::to_string(platform::Int64OfDouble(v.get<double>()).value_or(0));
  if (v.is_string()) return v.get<std::string>();
  return "0";
}

std::string Text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// ---- Converters ----

// The client secret never comes back from the API: the read keeps the one
// the resource data holds (empty after an import and in the data source).
json flattenComputeBackendServiceOzraOauth2ClientSecret(const json&, ResourceData& d, const core::Config&) {
  json v = d.Get("ozra.0.oauth2_client_secret");
  return v.is_string() ? v : json("");
}


// The service gives a CDN policy that names no cache key one of its own
// (host, protocol and query string, no lists): that key held is no change
// of a configuration that names none. Any other key held is one the user
// set, and a configuration that names none removes it. A configured key
// is compared as written.
bool cacheKeyPolicySuppress(const std::string& key, const std::string&, const std::string&,
                            const platform::vz::ResourceDataAccess* d) {
  constexpr std::string_view kBlock = "cdn_policy.0.cache_key_policy";
  if (!d || !key.starts_with(kBlock)) return false;
  const json configured = d->Get(kBlock);
  if (configured.is_array() && !configured.empty() && !configured[0].is_null()) return false;
  const auto* view = dynamic_cast<const platform::vz::Accessor*>(d);
  if (!view) return false;
  const json held = view->GetChange(kBlock).first;
  if (!held.is_array() || held.size() != 1 || !held[0].is_object()) return false;
  const json& k = held[0];
  auto on = [&](const char* member) { return k.value(member, json()) == json(true); };
  auto none = [&](const char* member) {
    const json v = k.value(member, json());
    return v.is_null() || (v.is_array() && v.empty());
  };
  return on("include_host") && on("include_protocol") && on("include_query_string") &&
         none("query_string_blacklist") && none("query_string_whitelist");
}

}  // namespace

// Health-check links in their v1 form; null items are dropped.
json flattenComputeBackendServiceHealthChecks(const json& v, ResourceData&, const core::Config&) {
  if (!v.is_array()) return v;
  json out = json::array();
  for (const json& e : v) {
    if (e.is_null()) continue;
    out.push_back(e.is_string() ? json(core::ConvertSelfLinkToV1(e.get<std::string>())) : e);
  }
  return out;
}

namespace {

// ---- Rows ----

constexpr std::string_view kBalancingModes[] = {"UTILIZATION", "RATE", "CONNECTION", ""};
constexpr std::string_view kSchemes[] = {"EXTERNAL", "INTERNAL_SELF_MANAGED", ""};
constexpr std::string_view kProtocols[] = {"HTTP", "HTTPS", "HTTP2", "TCP", "SSL", ""};

constexpr Field kBackendFields[] = {
    {.key = "group", .flags = F::Required, .suppress = core::compareSelfLinkRelativePaths,
     .flatten = {core::Flatten::Tag::kSelfLink}},
    {.key = "balancing_mode", .flags = F::Optional, .def = DefaultString("UTILIZATION"),
     .validate = core::OneOf(kBalancingModes)},
    {.key = "capacity_scaler", .kind = Kind::kFloat, .flags = F::Optional | F::AlwaysSent, .def = DefaultFloat(1.0)},
    {.key = "description", .flags = F::Optional},
    {.key = "max_connections", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_connections_per_endpoint", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_connections_per_instance", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_rate", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_rate_per_endpoint", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "max_rate_per_instance", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "max_utilization", .kind = Kind::kFloat, .flags = F::Optional | F::AlwaysSent, .def = DefaultFloat(0.8)},
};


constexpr std::string_view kCacheKeyOneOf[] = {
    "cdn_policy.0.cache_key_policy.0.include_host", "cdn_policy.0.cache_key_policy.0.include_protocol",
    "cdn_policy.0.cache_key_policy.0.include_query_string", "cdn_policy.0.cache_key_policy.0.query_string_blacklist",
    "cdn_policy.0.cache_key_policy.0.query_string_whitelist"};
// The policy goes whole: a switch the block leaves out goes as off (its
// default), or a switch turned off by leaving it out would stay on.
constexpr Field kCacheKeyPolicyFields[] = {
    {.key = "include_host", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent, .def = DefaultBool(false),
     .at_least_one_of = kCacheKeyOneOf},
    {.key = "include_protocol", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent, .def = DefaultBool(false),
     .at_least_one_of = kCacheKeyOneOf},
    {.key = "include_query_string", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent,
     .def = DefaultBool(false), .at_least_one_of = kCacheKeyOneOf},
    {.key = "query_string_blacklist", .kind = Kind::kSet, .flags = F::Optional | F::AlwaysSent,
     .at_least_one_of = kCacheKeyOneOf},
    {.key = "query_string_whitelist", .kind = Kind::kSet, .flags = F::Optional | F::AlwaysSent,
     .at_least_one_of = kCacheKeyOneOf},
};
constexpr std::string_view kCdnOneOf[] = {"cdn_policy.0.cache_key_policy", "cdn_policy.0.signed_url_cache_max_age_sec"};
constexpr Field kCdnPolicyFields[] = {
    {.key = "cache_key_policy", .kind = Kind::kList, .flags = F::Optional, .nested = kCacheKeyPolicyFields,
     .max_items = 1, .suppress = cacheKeyPolicySuppress, .at_least_one_of = kCdnOneOf},
    // A configured 0 is sent: left out, the service keeps its own age.
    {.key = "signed_url_cache_max_age_sec", .kind = Kind::kInt, .flags = F::Optional | F::AlwaysSent,
     .def = DefaultInt(3600),
     .at_least_one_of = kCdnOneOf},
};



constexpr Field kOzraFields[] = {
    {.key = "oauth2_client_id", .flags = F::Required},
    {.key = "oauth2_client_secret", .flags = F::Required | F::Sensitive | F::AlwaysSent,
     .flatten = core::CustomFlatten(flattenComputeBackendServiceOzraOauth2ClientSecret)},
    // Computed, yet sent back as read when it has a value.
    {.key = "oauth2_client_secret_sha256", .flags = F::Computed | F::Sensitive | F::InUpdate},
};



// Rows in the order of the request record (the schema is a map: the
// declaration order of the schema does not matter to it).
constexpr Field kBackendServiceFields[] = {
    {.key = "affinity_cookie_ttl_sec", .kind = Kind::kInt, .flags = F::Optional},
    // An explicit [] removes every backend; leaving the field out keeps the
    // service's.
    {.key = "backend", .kind = Kind::kSet, .flags = F::Optional | F::Computed | F::AttrMode, .api = "backends",
     .nested = kBackendFields, .set_hash = resourceZentaraComputeBackendServiceBackendHash},
    {.key = "circuit_breakers", .kind = Kind::kList, .flags = F::Optional, .nested = kCircuitBreakerFields,
     .max_items = 1},
    {.key = "consistent_hash", .kind = Kind::kList, .flags = F::Optional, .nested = kConsistentHashFields,
     .max_items = 1},
    {.key = "cdn_policy", .kind = Kind::kList, .flags = F::Optional | F::Computed, .nested = kCdnPolicyFields,
     .max_items = 1},
    // Read only when the answer holds a non-empty "connectionDraining"; the
    // encoder drops the object when the time-out is 0.
    {.key = "connection_draining_timeout_sec", .kind = Kind::kInt, .flags = F::Optional,
     .api = "connectionDraining.drainingTimeoutSec", .def = DefaultInt(300)},
    {.key = "custom_request_headers", .kind = Kind::kSet, .flags = F::Optional},
    {.key = "fingerprint", .flags = F::Computed | F::InUpdate},
    {.key = "description", .flags = F::Optional},
    {.key = "enable_cdn", .kind = Kind::kBool, .flags = F::Optional, .api = "enableCDN"},
    // Sent as written; the service answers the link, which names the same
    // check as the name or path that was sent.
    {.key = "health_checks", .kind = Kind::kSet, .flags = F::Required, .min_items = 1, .max_items = 1,
     .suppress = core::compareSelfLinkRelativePaths, .set_hash = core::selfLinkRelativePathHash,
     .flatten = core::CustomFlatten(flattenComputeBackendServiceHealthChecks)},
    // Sent whenever set, and filled by the encoder when it is not; a block
    // given, whatever its members, is the enabled form.
    {.key = "ozra", .kind = Kind::kList, .flags = F::Optional | F::AlwaysSent | F::PresenceIsSetting,
     .nested = kOzraFields,
     .max_items = 1},
    {.key = "load_balancing_scheme", .flags = F::Optional | F::ForceNew, .def = DefaultString("EXTERNAL"),
     .validate = core::OneOf(kSchemes)},
    {.key = "locality_lb_policy", .flags = F::Optional, .validate = core::OneOf(kLocalityPolicies)},
    // The read's path holds it as one segment: a name it cannot hold would
    // be created and never read again.
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validatePathSegmentName)},
    {.key = "outlier_detection", .kind = Kind::kList, .flags = F::Optional, .nested = kOutlierDetectionFields,
     .max_items = 1},
    {.key = "port_name", .flags = F::Optional | F::Computed},
    {.key = "protocol", .flags = F::Optional | F::Computed, .validate = core::OneOf(kProtocols)},
    {.key = "security_policy", .flags = F::Optional, .suppress = core::compareSelfLinkOrResourceName},
    {.key = "session_affinity", .flags = F::Optional | F::Computed, .validate = core::OneOf(kAffinities)},
    {.key = "timeout_sec", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    // The service answers logging off at a zero rate with no block at all:
    // the block written stays.
    {.key = "log_config", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::KeepIfAbsent,
     .nested = kLogConfigFields,
     .max_items = 1},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}},
};

// ---- Hooks ----

// Every write carries "ozra": enabled with the configured client, or the
// disabled form with an empty client (also when an update removes the
// block). A draining time-out of 0 sends no "connectionDraining".
Result<json> resourceComputeBackendServiceEncoder(ResourceData&, const core::Config&, json body) {
  // A removed block, which the update leaves out, is sent disabled.
  if (auto it = body.find("ozra"); it != body.end() && it->is_object() && !it->empty()) {
    (*it)["enabled"] = true;
  } else {
    body["ozra"] = {{"enabled", false}, {"oauth2ClientId", ""}, {"oauth2ClientSecret", ""}};
  }
  if (auto it = body.find("connectionDraining"); it != body.end()) {
    const json* timeout = it->is_object() && it->contains("drainingTimeoutSec") ? &(*it)["drainingTimeoutSec"] : nullptr;
    if (!timeout || core::isEmptyValue(*timeout)) body.erase(it);
  }
  return body;
}

// A disabled (or null) "ozra" leaves the block empty; an answer without
// content is an object that is gone.
Result<std::optional<json>> resourceComputeBackendServiceDecoder(ResourceData&, const core::Config&, json res) {
  if (!res.is_object() || res.empty()) return std::optional<json>();
  if (auto it = res.find("selfLink"); it != res.end() && !it->is_string() && !it->is_null())
    return Fail(Errorf("Error reading BackendService: member %q is not a text: %s", "selfLink", it->dump()));
  if (auto it = res.find("ozra"); it != res.end()) {
    if (it->is_null()) {
      res.erase(it);
    } else if (!it->is_object()) {
      return Fail(Errorf("Error reading BackendService: member %q is not an object: %s", "ozra", it->dump()));
    } else if (auto en = it->find("enabled"); en != it->end() && en->is_boolean() && !en->get<bool>()) {
      res.erase(it);
    }
  }
  return std::optional<json>(std::move(res));
}

constexpr int kSecurityPolicyWaitMinutes = 4;

// After a write that changed `security_policy` (a create with one always
// does): setSecurityPolicy through the v1 client, then its operation.
Status resourceComputeBackendServiceSetSecurityPolicy(ResourceData& d, const core::Config& config) {
  auto [old_value, new_value] = d.GetChange("security_policy");
  const std::string before = Text(old_value), after = Text(new_value);
  if (before == after) return platform::Ok();
  auto parsed = core::ParseSecurityPolicyFieldValue(after, d, config);
  if (!parsed) return Fail(Errorf("Error parsing Backend Service security policy: %w", parsed.error()));
  json reference = json::object();
  if (std::string link = parsed->RelativeLink(); !link.empty()) reference["securityPolicy"] = link;
  TV_TRY(std::string project, core::getProject(d, config));
  if (!config.clientCompute) return Fail("Error setting Backend Service security policy: the compute client is not configured");
  const core::api::ComputeV1& compute = *config.clientCompute;
  auto op = compute.Call(config.context, "backendServices.setSecurityPolicy",
                         {.path = {{"project", project}, {"backendService", Text(d.Get("name"))}},
                          .body = reference});
  if (!op) return Fail(Errorf("Error setting Backend Service security policy: %w", op.error()));
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, compute.rest(), *op, project, "Setting Backend Service Security Policy",
                                        kSecurityPolicyWaitMinutes);
}

constexpr core::Hooks kBackendServiceHooks{
    .encoder = resourceComputeBackendServiceEncoder,
    .decoder = resourceComputeBackendServiceDecoder,
    .post_write = resourceComputeBackendServiceSetSecurityPolicy,
};

constexpr std::string_view kBackendServiceImport[] = {
    "projects/(?P<project>[^/]+)/global/backendServices/(?P<name>[^/]+)", "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)"};

}  // namespace

int resourceZentaraComputeBackendServiceBackendHash(const json& item) {
  if (item.is_null()) return 0;
  logPrintf("[DEBUG] hashing %v", item);
  auto member = [&](std::string_view key) -> const json* {
    if (!item.is_object()) return nullptr;
    auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
  };
  std::string buf;
  std::string group = member("group") ? Text(*member("group")) : "";
  if (auto rel = core::getRelativePath(group)) {
    buf += *rel;
  } else {
    logPrintf("[WARN] Error on retrieving relative path of instance group: %s", rel.error());
    buf += group;
  }
  buf += "-";
  enum class Form { kText, kFixed, kDecimal };
  static constexpr std::pair<std::string_view, Form> kParts[] = {
      {"balancing_mode", Form::kText},          {"capacity_scaler", Form::kFixed},
      {"description", Form::kText},             {"max_rate", Form::kDecimal},
      {"max_rate_per_instance", Form::kFixed},  {"max_connections", Form::kDecimal},
      {"max_connections_per_instance", Form::kDecimal}, {"max_utilization", Form::kFixed},
      {"max_connections_per_endpoint", Form::kDecimal}, {"max_rate_per_endpoint", Form::kFixed},
      {"failover", Form::kText},
  };
  for (const auto& [key, form] : kParts) {
    const json* v = member(key);
    if (!v) continue;
    switch (form) {
      case Form::kText:
        if (key == "description") logPrintf("[DEBUG] writing description %s", Text(*v));
        if (key == "failover")
          buf += v->is_boolean() && v->get<bool>() ? "true" : "false";
        else
          buf += Text(*v);
        break;
      case Form::kFixed: {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%f", Number(*v));
        buf += fixed;
        break;
      }
      case Form::kDecimal: buf += Decimal(*v); break;
    }
    buf += "-";
  }
  int code = platform::vz::HashString(buf);
  logPrintf("[DEBUG] computed hash value of %v from %v", platform::vz::SetCode(code), buf);
  return code;
}

constexpr core::ResourceDescriptor kComputeBackendService{
    .type = "zentara_compute_backend_service",
    .service = "Compute",
    .thing = "BackendService",
    .fields = kBackendServiceFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/backendServices",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/backendServices/{{name}}",
    .id = "projects/{{project}}/global/backendServices/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kBackendServiceImport,
    .hooks = &kBackendServiceHooks,
    .schema_version = 1,
};

}  // namespace provider::lb_backends
