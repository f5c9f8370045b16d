#include "provider/lb_backends/resource_compute_http_health_check.h"

namespace provider::lb_backends {
namespace {

constexpr auto kHttpsHealthCheckFields = legacycheck::LegacyHealthCheckFields(443);
constexpr std::string_view kHttpsHealthCheckImport[] = {
    "projects/(?P<project>[^/]+)/global/httpsHealthChecks/(?P<name>[^/]+)", "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)"};

}  // namespace

constexpr core::ResourceDescriptor kComputeHttpsHealthCheck =
    TORVANE_LEGACY_HEALTH_CHECK("zentara_compute_https_health_check", "HttpsHealthCheck", "httpsHealthChecks",
                                kHttpsHealthCheckFields, kHttpsHealthCheckImport);

}  // namespace provider::lb_backends
