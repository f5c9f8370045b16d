#include "provider/lb_global/resource_compute_target_tcp_proxy.h"

#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

using namespace core;

namespace {

constexpr Field kTargetTcpProxyFields[] = {
    proxyfields::kCreationTimestamp, proxyfields::kDescription,    proxyfields::kProxyId,
    proxyfields::kName,              proxyfields::kProxyHeader,    proxyfields::kBackendService,
    proxyfields::kSelfLink,
};
// In this order, both verbs under "global/".
constexpr UpdateGroup kTargetTcpProxyGroups[] = {
    {.fields = proxyfields::kProxyHeaderGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetTcpProxies/{{name}}/setProxyHeader"},
    {.fields = proxyfields::kBackendServiceGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetTcpProxies/{{name}}/setBackendService"},
};
constexpr std::string_view kTargetTcpProxyImport[] = {
    "projects/(?P<project>[^/]+)/global/targetTcpProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeTargetTcpProxy{
    .type = "zentara_compute_target_tcp_proxy",
    .service = "Compute",
    .thing = "TargetTcpProxy",
    .fields = kTargetTcpProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/targetTcpProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/targetTcpProxies/{{name}}",
    .id = "projects/{{project}}/global/targetTcpProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kTargetTcpProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTargetTcpProxyImport,
};

}  // namespace provider::lb_global
