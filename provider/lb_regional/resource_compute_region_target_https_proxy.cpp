/*
 * Describes the regional HTTPS proxy as constant tables for the shared engine: fields, URLs,
 * in-place update groups and import patterns. The one piece of logic is the decoder hook, which
 * gets the JSON of an answer and either passes it on or turns a member of the wrong kind into an
 * error. A changed field that belongs to no update group, such as the description, replaces the
 * proxy.
 */
#include "provider/lb_regional/resource_compute_region_target_https_proxy.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_regional {

using namespace core;
namespace proxyfields = lb_global::proxyfields;
using nlohmann::json;

namespace {

// In the order the read stores them.
constexpr Field kRegionTargetHttpsProxyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    proxyfields::kProxyId,
    proxyfields::kName,
    proxyfields::SslCertificates(RegionalRef("sslCertificates")),
    proxyfields::UrlMap(RegionalRef("urlMaps")),
    proxyfields::kRegion,
    proxyfields::kSelfLink,
};
// The order counts: certificates go first, and if that call is refused the map is not sent.
constexpr UpdateGroup kRegionTargetHttpsProxyGroups[] = {
    {.fields = proxyfields::kSslCertificatesGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpsProxies/{{name}}/"
            "setSslCertificates"},
    {.fields = proxyfields::kUrlMapGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpsProxies/{{name}}/setUrlMap"},
};
// No part may hold a slash, so r1/web gives region r1 and name web; the project it leaves out
// comes from the provider.
constexpr std::string_view kRegionTargetHttpsProxyImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/targetHttpsProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kRegionTargetHttpsProxyHooks{.decoder = resourceComputeRegionTargetHttpsProxyDecoder};

// Only builds the error; the caller wraps it in platform::Fail. A region of 3 ends the message
// with: member "region" is not a text: 3.
platform::Error NotA(std::string_view member, std::string_view what, const json& value) {
  return platform::Errorf("Error reading RegionTargetHttpsProxy: member %q is not %s: %s", member, what,
                          value.dump());
}

}  // namespace

// The extern declaration in the header gives this object external linkage; a constexpr at
// namespace scope would otherwise be local to this file.
constexpr ResourceDescriptor kComputeRegionTargetHttpsProxy{
    .type = "zentara_compute_region_target_https_proxy",
    .service = "Compute",
    .thing = "RegionTargetHttpsProxy",
    .fields = kRegionTargetHttpsProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpsProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpsProxies/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/targetHttpsProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kRegionTargetHttpsProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kRegionTargetHttpsProxyImport,
    .hooks = &kRegionTargetHttpsProxyHooks,
};

platform::Result<std::optional<json>> resourceComputeRegionTargetHttpsProxyDecoder(platform::vz::ResourceData&,
                                                                                 const Config&, json res) {
  // On a value that is no object, find returns end(), so without this line a null answer would
  // fail below for want of a selfLink.
  if (!res.is_object()) return std::optional<json>(std::move(res));
  if (auto it = res.find("sslCertificates"); it != res.end() && !it->is_null()) {
    if (!it->is_array()) return platform::Fail(NotA("sslCertificates", "a list", *it));
    // The message shows the whole list and not the bad element alone, so [7] is reported as [7].
    for (const json& link : *it)
      if (!link.is_null() && !link.is_string()) return platform::Fail(NotA("sslCertificates", "a list of texts", *it));
  }
  for (std::string_view member : {"urlMap", "region"})
    if (auto it = res.find(member); it != res.end() && !it->is_null() && !it->is_string())
      return platform::Fail(NotA(member, "a text", *it));
  // The one member that must be there. A missing one is reported as null, which also keeps end()
  // from being dereferenced.
  if (auto it = res.find("selfLink"); it == res.end() || !it->is_string())
    return platform::Fail(NotA("selfLink", "a text", it == res.end() ? json(nullptr) : *it));
  return std::optional<json>(std::move(res));
}

}  // namespace provider::lb_regional
