// The regional backend service (zentara_compute_region_backend_service): the
// global service's rows without its CDN, Ozra and security-policy parts, plus
// failover, network and region; the scheme rules at plan time and the
// INTERNAL encoder that strips every capacity and rate member.
#include "provider/lb_backends/resource_compute_region_backend_service.h"

#include <any>
#include <string>

#include "platform/error.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_backends/resource_compute_health_check.h"

namespace provider::lb_backends {

using namespace backendservice;
using core::DefaultString;
using core::logPrintf;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The backend fields only a scheme other than INTERNAL may set, as state
// keys and as API members, in one order.
constexpr std::string_view backendServiceOnlyNonInternalFieldNames[] = {
    "capacity_scaler", "max_connections",       "max_connections_per_instance", "max_connections_per_endpoint",
    "max_rate",        "max_rate_per_instance", "max_rate_per_endpoint",        "max_utilization"};
constexpr std::string_view kNonInternalApiNames[] = {
    "capacityScaler", "maxConnections",     "maxConnectionsPerInstance", "maxConnectionsPerEndpoint",
    "maxRate",        "maxRatePerInstance", "maxRatePerEndpoint",        "maxUtilization"};

Status validateInternalBackendServiceBackends(const json& backends, platform::vz::ResourceDiff&) {
  for (const json& b : backends) {
    if (!b.is_object()) continue;
    for (std::string_view name : backendServiceOnlyNonInternalFieldNames) {
      auto it = b.find(name);
      if (it != b.end() && !core::isEmptyValue(*it))
        return Fail(Errorf("%q cannot be set for INTERNAL backend service, found value %v", name, *it));
    }
  }
  return platform::Ok();
}

Status validateNonInternalBackendServiceBackends(const json& backends, platform::vz::ResourceDiff&) {
  double sum = 0;
  for (const json& b : backends) {
    if (!b.is_object()) continue;
    auto it = b.find("capacity_scaler");
    if (it == b.end() || it->is_null())
      return Fail("capacity_scaler is required for each backend in non-INTERNAL backend service");
    if (it->is_number()) sum += it->get<double>();
  }
  if (sum == 0) return Fail("non-INTERNAL backend service must have at least one non-zero capacity_scaler for backends");
  return platform::Ok();
}

Status customDiffRegionBackendService(platform::vz::ResourceDiff& d, const core::Config*) {
  auto [backends, ok] = d.GetOk("backend");
  if (!ok || !backends.is_array() || backends.empty()) return platform::Ok();
  json scheme = d.Get("load_balancing_scheme");
  if (scheme.is_string() && scheme.get<std::string>() == "INTERNAL")
    return validateInternalBackendServiceBackends(backends, d);
  return validateNonInternalBackendServiceBackends(backends, d);
}

// Create and update: `connectionDraining` always goes, 0 included; under
// INTERNAL every backend loses its capacity and rate members.
Result<json> resourceComputeRegionBackendServiceEncoder(ResourceData& d, const core::Config&, json body) {
  json timeout = d.Get("connection_draining_timeout_sec");
  body["connectionDraining"] = {{"drainingTimeoutSec", timeout.is_number() ? timeout : json(0)}};
  json scheme = d.Get("load_balancing_scheme");
  if (!scheme.is_string() || scheme.get<std::string>() != "INTERNAL") return body;
  json backends = body.contains("backends") ? body["backends"] : json();
  const std::string name = d.Get("name").is_string() ? d.Get("name").get<std::string>() : "";
  if (backends.is_array()) {
    for (json& b : backends) {
      if (!b.is_object()) continue;
      for (std::string_view field : kNonInternalApiNames) {
        logPrintf("[DEBUG] Removing field %q for request for INTERNAL backend service %s", field, name);
        b.erase(std::string(field));
      }
    }
  }
  body["backends"] = backends;
  return body;
}

namespace {

// An answer without content is an object that is gone, as for the global
// service; otherwise the answer is taken as it is.
Result<std::optional<json>> resourceComputeRegionBackendServiceDecoder(ResourceData&, const core::Config&, json res) {
  if (!res.is_object() || res.empty()) return std::optional<json>();
  return std::optional<json>(std::move(res));
}

constexpr std::string_view kRegionalBalancingModes[] = {"UTILIZATION", "RATE", "CONNECTION", ""};
constexpr std::string_view kRegionalSchemes[] = {"INTERNAL", "INTERNAL_MANAGED", ""};
constexpr std::string_view kRegionalProtocols[] = {"HTTP", "HTTPS", "HTTP2", "SSL", "TCP", "UDP", ""};

// `capacity_scaler` always goes (0 included); `max_utilization` and
// `failover` only when set.
constexpr Field kRegionBackendFields[] = {
    {.key = "group", .flags = F::Required, .suppress = core::compareSelfLinkRelativePaths,
     .flatten = {core::Flatten::Tag::kSelfLink}},
    {.key = "balancing_mode", .flags = F::Optional, .def = DefaultString("CONNECTION"),
     .validate = core::OneOf(kRegionalBalancingModes)},
    {.key = "capacity_scaler", .kind = Kind::kFloat, .flags = F::Optional | F::AlwaysSent},
    {.key = "description", .flags = F::Optional},
    // Off unless written: a mark dropped from the configuration is removed.
    {.key = "failover", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "max_connections", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_connections_per_endpoint", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_connections_per_instance", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_rate", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "max_rate_per_endpoint", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "max_rate_per_instance", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "max_utilization", .kind = Kind::kFloat, .flags = F::Optional},
};

constexpr std::string_view kFailoverOneOf[] = {"failover_policy.0.disable_connection_drain_on_failover",
                                               "failover_policy.0.drop_traffic_if_unhealthy",
                                               "failover_policy.0.failover_ratio"};
constexpr Field kFailoverPolicyFields[] = {
    {.key = "disable_connection_drain_on_failover", .kind = Kind::kBool, .flags = F::Optional,
     .at_least_one_of = kFailoverOneOf},
    {.key = "drop_traffic_if_unhealthy", .kind = Kind::kBool, .flags = F::Optional, .at_least_one_of = kFailoverOneOf},
    {.key = "failover_ratio", .kind = Kind::kFloat, .flags = F::Optional, .at_least_one_of = kFailoverOneOf},
};

// Rows in the order of the request body.
constexpr Field kRegionBackendServiceFields[] = {
    {.key = "affinity_cookie_ttl_sec", .kind = Kind::kInt, .flags = F::Optional},
    // An explicit [] removes every backend; leaving the field out keeps the
    // service's.
    {.key = "backend", .kind = Kind::kSet, .flags = F::Optional | F::Computed | F::AttrMode, .api = "backends",
     .nested = kRegionBackendFields, .set_hash = resourceZentaraComputeBackendServiceBackendHash},
    {.key = "circuit_breakers", .kind = Kind::kList, .flags = F::Optional, .nested = kCircuitBreakerFields,
     .max_items = 1},
    {.key = "consistent_hash", .kind = Kind::kList, .flags = F::Optional, .nested = kConsistentHashFields,
     .max_items = 1},
    // Read only when the answer holds a non-empty "connectionDraining"; the
    // encoder always sends the object.
    {.key = "connection_draining_timeout_sec", .kind = Kind::kInt, .flags = F::Optional,
     .api = "connectionDraining.drainingTimeoutSec", .def = DefaultInt(0)},
    {.key = "description", .flags = F::Optional},
    {.key = "failover_policy", .kind = Kind::kList, .flags = F::Optional, .nested = kFailoverPolicyFields,
     .max_items = 1},
    {.key = "fingerprint", .flags = F::Computed | F::InUpdate},
    // Sent as written; the service answers the link, which names the same
    // check as the name or path that was sent.
    {.key = "health_checks", .kind = Kind::kSet, .flags = F::Required, .min_items = 1, .max_items = 1,
     .suppress = core::compareSelfLinkRelativePaths, .set_hash = core::selfLinkRelativePathHash,
     .flatten = core::CustomFlatten(flattenComputeBackendServiceHealthChecks)},
    {.key = "load_balancing_scheme", .flags = F::Optional | F::ForceNew, .def = DefaultString("INTERNAL"),
     .validate = core::OneOf(kRegionalSchemes)},
    {.key = "locality_lb_policy", .flags = F::Optional, .validate = core::OneOf(kLocalityPolicies)},
    // The read's path holds it as one segment: a name it cannot hold would
    // be created and never read again.
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validatePathSegmentName)},
    {.key = "outlier_detection", .kind = Kind::kList, .flags = F::Optional, .nested = kOutlierDetectionFields,
     .max_items = 1},
    {.key = "protocol", .flags = F::Optional | F::Computed, .validate = core::OneOf(kRegionalProtocols)},
    {.key = "session_affinity", .flags = F::Optional | F::Computed, .validate = core::OneOf(kAffinities)},
    {.key = "timeout_sec", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    {.key = "log_config", .kind = Kind::kList, .flags = F::Optional, .nested = kLogConfigFields, .max_items = 1},
    {.key = "network", .flags = F::Optional, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("networks"), .flatten = {core::Flatten::Tag::kSelfLink}},
    // Force-new: the object lives in its region, so another region is another
    // object (the regional health check's row).
    healthcheck::kRegionRow,
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}},
};

// State of an older schema version is taken over as it is.
Result<platform::vz::InstanceState> resourceComputeRegionBackendServiceMigrateState(int version,
                                                                                   platform::vz::InstanceState state,
                                                                                   const core::Config*) {
  return core::migrateStateNoop(version, std::move(state), std::any());
}

constexpr core::Hooks kRegionBackendServiceHooks{
    .encoder = resourceComputeRegionBackendServiceEncoder,
    .decoder = resourceComputeRegionBackendServiceDecoder,
    .custom_diff = customDiffRegionBackendService,
    .migrate_state = resourceComputeRegionBackendServiceMigrateState,
};

constexpr std::string_view kRegionBackendServiceImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/backendServices/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};

}  // namespace

constexpr core::ResourceDescriptor kComputeRegionBackendService{
    .type = "zentara_compute_region_backend_service",
    .service = "Compute",
    .thing = "RegionBackendService",
    .fields = kRegionBackendServiceFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/backendServices",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/backendServices/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/backendServices/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kRegionBackendServiceImport,
    .hooks = &kRegionBackendServiceHooks,
    .schema_version = 1,
};

}  // namespace provider::lb_backends
