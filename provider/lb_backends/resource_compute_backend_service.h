// The global backend service (zentara_compute_backend_service): one engine
// row with a whole-object PUT, the Ozra encoder and decoder, and the
// security-policy call after every write that changes it.
#pragma once

#include <nlohmann/json.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::lb_backends {

// The definition is constexpr, which by itself would give it internal linkage; this declaration,
// included ahead of it, makes the object visible to other translation units.
extern const core::ResourceDescriptor kComputeBackendService;

// The set code of one backend block (group by its relative path, then the
// block's values in a fixed order). The regional backend service keys its
// backends with it too; its block adds `failover`.
int resourceZentaraComputeBackendServiceBackendHash(const nlohmann::json& item);

// The blocks and one-of lists that the global and the regional backend
// service declare alike.
namespace backendservice {

using core::DefaultInt;
using core::F;
using core::Field;
using core::Kind;

// The global service validates locality_lb_policy against this list, so a further policy has to be
// added here before a configuration can use it.
inline constexpr std::string_view kLocalityPolicies[] = {"ROUND_ROBIN", "LEAST_REQUEST", "RING_HASH", "RANDOM",
                                                  "ORIGINAL_DESTINATION", "MAGLEV", ""};

// Accepted values of session_affinity, which the global service marks Computed as well as
// Optional, unlike locality_lb_policy.
inline constexpr std::string_view kAffinities[] = {"NONE",        "CLIENT_IP",    "CLIENT_IP_PORT_PROTO", "CLIENT_IP_PROTO",
                                            "GENERATED_COOKIE", "HEADER_FIELD", "HTTP_COOKIE", ""};

// A span of time: whole seconds and the nanoseconds of the fraction.
inline constexpr Field kDurationFields[] = {
    {.key = "seconds", .kind = Kind::kInt, .flags = F::Required},
    {.key = "nanos", .kind = Kind::kInt, .flags = F::Optional},
};

// Paths run from the resource's root, with 0 as the index of the block's single item, so they fit
// only a top-level circuit_breakers list. Each row of kCircuitBreakerFields points here; a member
// added there needs its path here too, or setting it alone would not count towards the rule.
inline constexpr std::string_view kCircuitOneOf[] = {
    "circuit_breakers.0.connect_timeout",      "circuit_breakers.0.max_requests_per_connection",
    "circuit_breakers.0.max_connections",      "circuit_breakers.0.max_pending_requests",
    "circuit_breakers.0.max_requests",         "circuit_breakers.0.max_retries"};

// Three limits default to 1024 and max_retries to 3; connect_timeout and
// max_requests_per_connection have no default, so leaving them out supplies no value.
inline constexpr Field kCircuitBreakerFields[] = {
    {.key = "connect_timeout", .kind = Kind::kList, .flags = F::Optional, .nested = kDurationFields, .max_items = 1,
     .at_least_one_of = kCircuitOneOf},
    {.key = "max_requests_per_connection", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = kCircuitOneOf},
    {.key = "max_connections", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1024),
     .at_least_one_of = kCircuitOneOf},
    {.key = "max_pending_requests", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1024),
     .at_least_one_of = kCircuitOneOf},
    {.key = "max_requests", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1024),
     .at_least_one_of = kCircuitOneOf},
    {.key = "max_retries", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(3),
     .at_least_one_of = kCircuitOneOf},
};

// The cookie sits two lists deep, hence two indexes in each path: item 0 of consistent_hash, then
// item 0 of its http_cookie.
inline constexpr std::string_view kCookieOneOf[] = {"consistent_hash.0.http_cookie.0.ttl",
                                             "consistent_hash.0.http_cookie.0.name",
                                             "consistent_hash.0.http_cookie.0.path"};
// Has to be defined before kConsistentHashFields, which nests it. A ttl block in turn takes the
// kDurationFields rows, so writing one makes seconds required.
inline constexpr Field kHttpCookieFields[] = {
    {.key = "ttl", .kind = Kind::kList, .flags = F::Optional, .nested = kDurationFields, .max_items = 1,
     .at_least_one_of = kCookieOneOf},
    {.key = "name", .flags = F::Optional, .at_least_one_of = kCookieOneOf},
    {.key = "path", .flags = F::Optional, .at_least_one_of = kCookieOneOf},
};
// The cookie counts here as a whole block; its own members answer to kCookieOneOf.
inline constexpr std::string_view kHashOneOf[] = {"consistent_hash.0.http_cookie", "consistent_hash.0.http_header_name",
                                           "consistent_hash.0.minimum_ring_size"};

inline constexpr Field kConsistentHashFields[] = {
    {.key = "http_cookie", .kind = Kind::kList, .flags = F::Optional, .nested = kHttpCookieFields, .max_items = 1,
     .at_least_one_of = kHashOneOf},
    {.key = "http_header_name", .flags = F::Optional, .at_least_one_of = kHashOneOf},
    {.key = "minimum_ring_size", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1024),
     .at_least_one_of = kHashOneOf},
};

inline constexpr std::string_view kLogOneOf[] = {"log_config.0.enable", "log_config.0.sample_rate"};
// Neither member has a default, so a log_config block has to write enable or sample_rate itself.
inline constexpr Field kLogConfigFields[] = {
    {.key = "enable", .kind = Kind::kBool, .flags = F::Optional, .at_least_one_of = kLogOneOf},
    {.key = "sample_rate", .kind = Kind::kFloat, .flags = F::Optional, .at_least_one_of = kLogOneOf},
};

// One path for each row of kOutlierDetectionFields, in the same order; keep the two in step when a
// member is added or renamed.
inline constexpr std::string_view kOutlierOneOf[] = {
    "outlier_detection.0.base_ejection_time",
    "outlier_detection.0.consecutive_errors",
    "outlier_detection.0.consecutive_gateway_failure",
    "outlier_detection.0.enforcing_consecutive_errors",
    "outlier_detection.0.enforcing_consecutive_gateway_failure",
    "outlier_detection.0.enforcing_success_rate",
    "outlier_detection.0.interval",
    "outlier_detection.0.max_ejection_percent",
    "outlier_detection.0.success_rate_minimum_hosts",
    "outlier_detection.0.success_rate_request_volume",
    "outlier_detection.0.success_rate_stdev_factor"};
// Builds an optional integer row tied to kOutlierOneOf: OutlierInt("consecutive_errors", 5) gives
// that key with a default of 5. The key arrives as a view, so pass a literal or other static
// storage. Being constexpr, the function is implicitly inline and can be defined in a header.
constexpr Field OutlierInt(std::string_view key, std::int64_t def) {
  return {.key = key, .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(def), .at_least_one_of = kOutlierOneOf};
}
// The two time spans are written out because OutlierInt makes only integer rows. They carry no
// default, while the nine integer rows do, including an explicit 0 for
// enforcing_consecutive_gateway_failure.
inline constexpr Field kOutlierDetectionFields[] = {
    {.key = "base_ejection_time", .kind = Kind::kList, .flags = F::Optional, .nested = kDurationFields,
     .max_items = 1, .at_least_one_of = kOutlierOneOf},
    OutlierInt("consecutive_errors", 5),
    OutlierInt("consecutive_gateway_failure", 5),
    OutlierInt("enforcing_consecutive_errors", 100),
    OutlierInt("enforcing_consecutive_gateway_failure", 0),
    OutlierInt("enforcing_success_rate", 100),
    {.key = "interval", .kind = Kind::kList, .flags = F::Optional, .nested = kDurationFields, .max_items = 1,
     .at_least_one_of = kOutlierOneOf},
    OutlierInt("max_ejection_percent", 10),
    OutlierInt("success_rate_minimum_hosts", 5),
    OutlierInt("success_rate_request_volume", 100),
    OutlierInt("success_rate_stdev_factor", 1900),
};

}  // namespace backendservice

// Health-check links in their v1 form; null items are dropped.
nlohmann::json flattenComputeBackendServiceHealthChecks(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                        const core::Config& config);

}  // namespace provider::lb_backends
