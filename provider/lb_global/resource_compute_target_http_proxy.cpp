#include "provider/lb_global/resource_compute_target_http_proxy.h"

#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

using namespace core;

namespace {

constexpr Field kTargetHttpProxyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    proxyfields::kProxyId,
    proxyfields::kName,
    proxyfields::UrlMap(GlobalRef("urlMaps")),
    proxyfields::kSelfLink,
};
// The service takes setUrlMap without "global/".
constexpr UpdateGroup kTargetHttpProxyGroups[] = {
    {.fields = proxyfields::kUrlMapGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/targetHttpProxies/{{name}}/setUrlMap"},
};
constexpr std::string_view kTargetHttpProxyImport[] = {
    "projects/(?P<project>[^/]+)/global/targetHttpProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeTargetHttpProxy{
    .type = "zentara_compute_target_http_proxy",
    .service = "Compute",
    .thing = "TargetHttpProxy",
    .fields = kTargetHttpProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpProxies/{{name}}",
    .id = "projects/{{project}}/global/targetHttpProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kTargetHttpProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTargetHttpProxyImport,
};

}  // namespace provider::lb_global
