/*
 * Describes the regional HTTP proxy, built from shared proxy rows. Its URL map reference is
 * resolved within the proxy's region, and setUrlMap points an existing proxy at another map
 * without replacing it. The read URL, the update URL and the id use the same project, region and
 * name.
 */
#include "provider/lb_regional/resource_compute_region_target_http_proxy.h"

#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_regional {

using namespace core;
namespace proxyfields = lb_global::proxyfields;

namespace {

constexpr Field kRegionTargetHttpProxyFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    proxyfields::kProxyId,
    proxyfields::kName,
    // A bare name or a global map's link names the map of that name in the
    // proxy's region; a region in the reference wins.
    proxyfields::UrlMap(RegionalRef("urlMaps")),
    proxyfields::kRegion,
    proxyfields::kSelfLink,
};
// This is the one in-place change; a field outside the group has no update call.
constexpr UpdateGroup kRegionTargetHttpProxyGroups[] = {
    {.fields = proxyfields::kUrlMapGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpProxies/{{name}}/setUrlMap"},
};
// Two segments are region and name, not project and name, so the project is then left to the
// provider.
constexpr std::string_view kRegionTargetHttpProxyImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/targetHttpProxies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// Sets no timeouts, so the descriptor's default values hold for create, update and delete.
constexpr ResourceDescriptor kComputeRegionTargetHttpProxy{
    .type = "zentara_compute_region_target_http_proxy",
    .service = "Compute",
    .thing = "RegionTargetHttpProxy",
    .fields = kRegionTargetHttpProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetHttpProxies/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/targetHttpProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kRegionTargetHttpProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kRegionTargetHttpProxyImport,
};

}  // namespace provider::lb_regional
