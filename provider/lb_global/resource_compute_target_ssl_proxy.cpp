#include "provider/lb_global/resource_compute_target_ssl_proxy.h"

#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

using namespace core;

namespace {

// The proxy terminates with exactly one certificate.
constexpr Field TargetSslProxyCertificates() {
  Field f = proxyfields::SslCertificates(GlobalRef("sslCertificates"));
  f.max_items = 1;
  return f;
}

constexpr Field kTargetSslProxyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    proxyfields::kProxyId,
    proxyfields::kName,
    proxyfields::kProxyHeader,
    proxyfields::kBackendService,
    TargetSslProxyCertificates(),
    proxyfields::kSslPolicy,
    proxyfields::kSelfLink,
};
// In this order, every verb under "global/".
constexpr UpdateGroup kTargetSslProxyGroups[] = {
    {.fields = proxyfields::kProxyHeaderGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies/{{name}}/setProxyHeader"},
    {.fields = proxyfields::kBackendServiceGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies/{{name}}/setBackendService"},
    {.fields = proxyfields::kSslCertificatesGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies/{{name}}/setSslCertificates"},
    {.fields = proxyfields::kSslPolicyGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies/{{name}}/setSslPolicy"},
};
constexpr std::string_view kTargetSslProxyImport[] = {
    "projects/(?P<project>[^/]+)/global/targetSslProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeTargetSslProxy{
    .type = "zentara_compute_target_ssl_proxy",
    .service = "Compute",
    .thing = "TargetSslProxy",
    .fields = kTargetSslProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/targetSslProxies/{{name}}",
    .id = "projects/{{project}}/global/targetSslProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kTargetSslProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTargetSslProxyImport,
};

}  // namespace provider::lb_global
