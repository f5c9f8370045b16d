#include "provider/lb_backends/resource_compute_http_health_check.h"

namespace provider::lb_backends {
namespace {

constexpr auto kHttpHealthCheckFields = legacycheck::LegacyHealthCheckFields(80);
constexpr std::string_view kHttpHealthCheckImport[] = {
    "projects/(?P<project>[^/]+)/global/httpHealthChecks/(?P<name>[^/]+)", "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)"};

}  // namespace

constexpr core::ResourceDescriptor kComputeHttpHealthCheck =
    TORVANE_LEGACY_HEALTH_CHECK("zentara_compute_http_health_check", "HttpHealthCheck", "httpHealthChecks",
                                kHttpHealthCheckFields, kHttpHealthCheckImport);

}  // namespace provider::lb_backends
