// The regional health check: the global description with `region`, sent in
// its global link form ("projects/P/global/regions/R") and read back as its
// name; the port rules, the suppressor and the encoder are the global ones.
#include "provider/lb_backends/resource_compute_health_check.h"

namespace provider::lb_backends {
namespace {

constexpr auto kRegionHealthCheckFields = healthcheck::HealthCheckFields<true>();
constexpr core::Hooks kRegionHealthCheckHooks{
    .encoder = resourceComputeHealthCheckEncoder,
    .custom_diff = healthCheckCustomizeDiff,
};
constexpr std::string_view kRegionHealthCheckImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/healthChecks/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};

}  // namespace

constexpr core::ResourceDescriptor kComputeRegionHealthCheck{
    .type = "zentara_compute_region_health_check",
    .service = "Compute",
    .thing = "RegionHealthCheck",
    .fields = kRegionHealthCheckFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/healthChecks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/healthChecks/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/healthChecks/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kRegionHealthCheckImport,
    .hooks = &kRegionHealthCheckHooks,
};

}  // namespace provider::lb_backends
