/*
 * Describes the regional URL map as constant tables for the shared engine, with no hooks of its
 * own. The routing tree is built from the shared urlmap rows, instantiated for the regional site,
 * so backend references deep in the tree become regional links just like the top-level one. An
 * update sends the map as one PUT, together with the fingerprint that the last read stored, if
 * there was one.
 */
#include "provider/lb_regional/resource_compute_region_url_map.h"

#include "provider/lb_global/target_proxy_fields.h"
#include "provider/lb_global/url_map_tree.h"

namespace provider::lb_regional {

using namespace core;
namespace proxyfields = lb_global::proxyfields;
namespace urlmap = lb_global::urlmap;

namespace {

// Both fields point at this list, so a map has to set one of them and not both.
constexpr std::string_view kComputeRegionUrlMapDefaultOneOf[] = {"default_service", "default_url_redirect"};

// In the order of the request body; the read sets them in the same order.
constexpr Field kComputeRegionUrlMapFields[] = {
    proxyfields::kCreationTimestamp,
    {.key = "default_service", .flags = F::Optional, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("backendServices"), .flatten = {Flatten::Tag::kSelfLink},
     .exactly_one_of = kComputeRegionUrlMapDefaultOneOf},
    {.key = "description", .flags = F::Optional},
    {.key = "host_rule", .kind = Kind::kSet, .flags = F::Optional, .api = "hostRules", .nested = urlmap::kHostRuleRows},
    {.key = "map_id", .kind = Kind::kInt, .flags = F::OutputOnly, .api = "id"},
    // Sent back by every PUT when the last read stored one.
    {.key = "fingerprint", .flags = F::Computed | F::InUpdate},
    {.key = "name", .flags = F::Required | F::ForceNew},
    urlmap::ZeroFilled(urlmap::Blocks("path_matcher", F::Optional, urlmap::kPathMatcherRows<urlmap::kRegionalMapSite>, "pathMatchers")),
    urlmap::Blocks("test", F::Optional, urlmap::kTestRows<urlmap::kRegionalMapSite>, "tests"),
    {.key = "default_url_redirect", .kind = Kind::kList, .flags = F::Optional,
     .nested = urlmap::kRedirectRows<F::Required>, .max_items = 1,
     .expand = core::CustomExpand(urlmap::ExpandRequiredRedirect), .exactly_one_of = kComputeRegionUrlMapDefaultOneOf},
    // In every URL and the id: a changed region replaces the map.
    proxyfields::kRegion,
    proxyfields::kSelfLink,
};

// A two-part id is read as region and name: r/m gives region r and name m, and the project comes
// from the provider.
constexpr std::string_view kComputeRegionUrlMapImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/urlMaps/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// No separate update URL is given; the PUT goes to the path that the read uses. The region stands
// in both URLs and in the id, so it has to be known, from the resource or the provider, before a
// request can be made.
constexpr ResourceDescriptor kComputeRegionUrlMap{
    .type = "zentara_compute_region_url_map",
    .service = "Compute",
    .thing = "RegionUrlMap",
    .fields = kComputeRegionUrlMapFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/urlMaps",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/urlMaps/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/urlMaps/{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .timeouts = {4, 4, 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kComputeRegionUrlMapImport,
};

}  // namespace provider::lb_regional
