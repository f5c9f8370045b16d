/*
 * Describes the global target HTTPS proxy to the shared resource engine as data: a field table,
 * the update verbs and the import forms meet in one constant descriptor. A create posts the fields
 * in one body; a later change goes out as one POST for each group of fields that changed, in the
 * order of the group table. The two functions here settle one case, the QUIC override, where an
 * empty value, an absent one and "NONE" must count as the same.
 */
#include "provider/lb_global/resource_compute_target_https_proxy.h"

#include <string>

#include <nlohmann/json.hpp>

#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_global {

using namespace core;

namespace {

// The empty string is accepted so that an empty override passes validation and reaches the
// suppression below.
constexpr std::string_view kQuicOverrides[] = {"NONE", "ENABLE", "DISABLE", ""};
// An empty override of a proxy that exists is none: the create left it
// out, and the service reports "NONE", which the read stores. (A new proxy
// sends its "NONE" as configured.)
bool ComputeTargetHttpsProxyQuicUnset(const std::string&, const std::string& old, const std::string& neu,
                                      const platform::vz::ResourceDataAccess* d) {
  // From "NONE" to "" both sides count as none and the change is dropped; from "ENABLE" to "" the
  // old side does not, so the change is planned.
  auto none = [](const std::string& v) { return v.empty() || v == "NONE"; };
  return d != nullptr && !d->Id().empty() && none(old) && none(neu);
}
constexpr Field kTargetHttpsProxyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    proxyfields::kProxyId,
    proxyfields::kName,
    {.key = "quic_override", .flags = F::Optional, .def = DefaultString("NONE"), .validate = OneOf(kQuicOverrides),
     .suppress = ComputeTargetHttpsProxyQuicUnset,
     .flatten = CustomFlatten(flattenComputeTargetHttpsProxyQuicOverride)},
    proxyfields::SslCertificates(GlobalRef("sslCertificates")),
    proxyfields::kSslPolicy,
    proxyfields::UrlMap(GlobalRef("urlMaps")),
    proxyfields::kSelfLink,
};
constexpr std::string_view kQuicGroup[] = {"quic_override"};
constexpr std::string_view kSslPolicyGroup[] = {"ssl_policy"};
// In this order; setSslCertificates and setUrlMap go without "global/", as
// the service takes them.
constexpr UpdateGroup kTargetHttpsProxyGroups[] = {
    {.fields = kQuicGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}/setQuicOverride"},
    {.fields = proxyfields::kSslCertificatesGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/targetHttpsProxies/{{name}}/setSslCertificates"},
    {.fields = kSslPolicyGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}/setSslPolicy"},
    {.fields = proxyfields::kUrlMapGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/targetHttpsProxies/{{name}}/setUrlMap"},
};
constexpr std::string_view kTargetHttpsProxyImport[] = {
    "projects/(?P<project>[^/]+)/global/targetHttpsProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include a
// namespace-scope constexpr would be local to this file.
constexpr ResourceDescriptor kComputeTargetHttpsProxy{
    .type = "zentara_compute_target_https_proxy",
    .service = "Compute",
    .thing = "TargetHttpsProxy",
    .fields = kTargetHttpsProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}",
    .id = "projects/{{project}}/global/targetHttpsProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kTargetHttpsProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kTargetHttpsProxyImport,
};

nlohmann::json flattenComputeTargetHttpsProxyQuicOverride(const nlohmann::json& v, platform::vz::ResourceData&,
                                                          const Config&) {
  // The string test must come before get_ref, which throws on a value of another type. "NONE"
  // equals the field's default, so a configuration without the field plans nothing.
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return "NONE";
  return v;
}

}  // namespace provider::lb_global
