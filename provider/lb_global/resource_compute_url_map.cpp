#include "provider/lb_global/resource_compute_url_map.h"

#include <re2/re2.h>

#include "platform/vz/resource_data.h"
#include "provider/core/field_helpers.h"
#include "provider/core/regexp.h"
#include "provider/lb_global/target_proxy_fields.h"
#include "provider/lb_global/url_map_tree.h"

namespace provider::lb_global {

using namespace core;

namespace {

constexpr std::string_view kComputeUrlMapDefaultOneOf[] = {"default_service", "default_url_redirect"};

// In the order of the request body; the read sets them in the same order.
constexpr Field kComputeUrlMapFields[] = {
    proxyfields::kCreationTimestamp,
    {.key = "default_service", .flags = F::Optional, .suppress = compareSelfLinkOrResourceName,
     .flatten = {Flatten::Tag::kSelfLink}, .exactly_one_of = kComputeUrlMapDefaultOneOf},
    {.key = "description", .flags = F::Optional},
    {.key = "map_id", .kind = Kind::kInt, .flags = F::OutputOnly, .api = "id"},
    // Sent back by every PUT, so the service refuses one that rests on a
    // stale read.
    {.key = "fingerprint", .flags = F::Computed | F::InUpdate},
    urlmap::Block("header_action", F::Optional, urlmap::kMapHeaderActionRows<urlmap::kGlobalMapSite>),
    {.key = "host_rule", .kind = Kind::kSet, .flags = F::Optional, .api = "hostRules", .nested = urlmap::kHostRuleRows},
    {.key = "name", .flags = F::Required | F::ForceNew},
    urlmap::ZeroFilled(urlmap::Blocks("path_matcher", F::Optional, urlmap::kPathMatcherRows<urlmap::kGlobalMapSite>, "pathMatchers")),
    urlmap::Blocks("test", F::Optional, urlmap::kTestRows<urlmap::kGlobalMapSite>, "tests"),
    {.key = "default_url_redirect", .kind = Kind::kList, .flags = F::Optional,
     .nested = urlmap::kRedirectRows<F::Required>, .max_items = 1,
     .expand = core::CustomExpand(urlmap::ExpandRequiredRedirect), .exactly_one_of = kComputeUrlMapDefaultOneOf},
    proxyfields::kSelfLink,
};

constexpr std::string_view kComputeUrlMapImport[] = {
    "projects/(?P<project>[^/]+)/global/urlMaps/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeUrlMap{
    .type = "zentara_compute_url_map",
    .service = "Compute",
    .thing = "UrlMap",
    .fields = kComputeUrlMapFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/urlMaps",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/urlMaps/{{name}}",
    .id = "projects/{{project}}/global/urlMaps/{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .timeouts = {4, 4, 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kComputeUrlMapImport,
};

namespace urlmap {

platform::Result<DescValue> expandRouteRuleService(const DescValue& v, platform::vz::ResourceData& d,
                                                   const Config& config) {
  const std::string value = v.is_string() ? v.get<std::string>() : "";
  static const re2::RE2& bucket = mustCompile("(?:^|/)(projects/[^/]+/global/backendBuckets/[^/]+)$");
  std::string link;
  if (re2::RE2::PartialMatch(value, bucket, &link)) return DescValue(link);
  auto parsed = parseGlobalFieldValue("backendServices", value, "project", d, config, true);
  if (!parsed) return platform::Fail(platform::Errorf("Invalid value for service: %w", parsed.error()));
  return DescValue(parsed->RelativeLink());
}

}  // namespace urlmap

}  // namespace provider::lb_global
