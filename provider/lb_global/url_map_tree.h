// The URL maps' routing tree: every block kind below a map (header actions,
// redirects, route actions with their policies, path and route rules, match
// rules, tests, path matchers, host rules) written once as constant rows,
// shared by the global map (zentara_compute_url_map) and the regional one
// (zentara_compute_region_url_map).
//
// What differs between the two maps, and between a path rule's and a route
// rule's route action, is a site: a constant `UrlMapSite` per map, holding
// one `UrlMapRuleSite` per rule kind. A block that depends on where it sits
// is a variable template over the site; every other block is one array.
//
//   constexpr Field kRows[] = {
//       {.key = "path_matcher", .kind = Kind::kList, .flags = F::Optional,
//        .api = "pathMatchers", .nested = urlmap::kPathMatcherRows<urlmap::kGlobalMapSite>},
//       ...};
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/generated_resource.h"
#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace provider::lb_global::urlmap {

using core::DefaultBool;
using core::Expand;
using core::F;
using core::Field;
using core::Kind;

// One rule kind of one map: which route-action members are required there,
// whether its redirect needs `strip_query`, and how its references go out.
struct UrlMapRuleSite {
  std::uint32_t cors_disabled = F::Optional;
  std::uint32_t abort_http_status = F::Optional;
  std::uint32_t abort_percentage = F::Optional;
  std::uint32_t delay_fixed_delay = F::Optional;
  std::uint32_t delay_percentage = F::Optional;
  std::uint32_t retry_num_retries = F::Optional;
  std::uint32_t strip_query = F::Optional;  // of the rule's url_redirect
  Expand service = {};                      // the rule's own `service`
  Expand backend_service = {};              // the mirror's and each weighted backend's
};

// A path rule: the policies' required members, the redirect's strip_query.
constexpr UrlMapRuleSite PathRuleSite(Expand service, Expand backend_service) {
  return {.cors_disabled = F::Required,
          .abort_http_status = F::Required,
          .abort_percentage = F::Required,
          .delay_fixed_delay = F::Required,
          .delay_percentage = F::Required,
          .retry_num_retries = F::Optional,
          .strip_query = F::Required,
          .service = service,
          .backend_service = backend_service};
}
// A route rule: the opposite, and a redirect whose strip_query may be left
// out.
constexpr UrlMapRuleSite RouteRuleSite(Expand service, Expand backend_service) {
  return {.cors_disabled = F::Optional,
          .abort_http_status = F::Optional,
          .abort_percentage = F::Optional,
          .delay_fixed_delay = F::Optional,
          .delay_percentage = F::Optional,
          .retry_num_retries = F::Required,
          .strip_query = F::Optional,
          .service = service,
          .backend_service = backend_service};
}

// One map.
struct UrlMapSite {
  UrlMapRuleSite path_rule;
  UrlMapRuleSite route_rule;
  Expand default_service = {};  // the path matchers' default service
  Expand test_service = {};
  std::uint32_t path_matcher_default_service = F::Optional;
  // Header actions at map and path-matcher level; the map's must set one of
  // these keys.
  bool header_actions = false;
  std::span<const std::string_view> header_action_one_of = {};
  // The path matcher's route rules come before its path rules (the order
  // in which their converters run, so which failure is reported first).
  bool route_rules_first = false;
};

inline constexpr std::string_view kMapHeaderActionOneOf[] = {
    "header_action.0.request_headers_to_add", "header_action.0.request_headers_to_remove",
    "header_action.0.response_headers_to_add", "header_action.0.response_headers_to_remove"};

// A global route rule's service: a link of a backend bucket as its relative
// link (the bucket named, in the project it names), anything else as a
// global backend-service link.
platform::Result<core::DescValue> expandRouteRuleService(const core::DescValue& v, platform::vz::ResourceData& d,
                                                         const core::Config& config);

// The global map: references as configured, except a route rule's service
// and the route actions' backends, which are global backend-service links
// (a route rule's service may also link a backend bucket).
inline constexpr UrlMapSite kGlobalMapSite{
    .path_rule = PathRuleSite({}, core::GlobalRef("backendServices")),
    .route_rule = RouteRuleSite(core::CustomExpand(expandRouteRuleService), core::GlobalRef("backendServices")),
    .default_service = {},
    .test_service = {},
    .path_matcher_default_service = F::Optional,
    .header_actions = true,
    .header_action_one_of = kMapHeaderActionOneOf,
    .route_rules_first = false,
};

// The regional map: every backend reference a regional link in the map's
// project and region; no header action at map or path-matcher level, and
// a path matcher always names its default service.
inline constexpr UrlMapSite kRegionalMapSite{
    .path_rule = PathRuleSite(core::RegionalRef("backendServices"), core::RegionalRef("backendServices")),
    .route_rule = RouteRuleSite(core::RegionalRef("backendServices"), core::RegionalRef("backendServices")),
    .default_service = core::RegionalRef("backendServices"),
    .test_service = core::RegionalRef("backendServices"),
    .path_matcher_default_service = F::Required,
    .header_actions = false,
    .header_action_one_of = {},
    .route_rules_first = true,
};

template <const UrlMapSite& M, bool RouteRule>
constexpr const UrlMapRuleSite& RuleSiteOf() {
  if constexpr (RouteRule) {
    return M.route_rule;
  } else {
    return M.path_rule;
  }
}

// A reference to a backend service: the site's expander, the link read in
// its v1 form, a name or another form of the same link no change.
constexpr Field Reference(std::string_view key, std::uint32_t flags, Expand expand) {
  return {.key = key, .flags = flags, .suppress = core::compareSelfLinkOrResourceName, .expand = expand,
          .flatten = {core::Flatten::Tag::kSelfLink}};
}
// A block of at most one element.
constexpr Field Block(std::string_view key, std::uint32_t flags, std::span<const Field> rows) {
  return {.key = key, .kind = Kind::kList, .flags = flags, .nested = rows, .max_items = 1};
}
// A list of blocks; `api` where the member is not the key's camel case
// ("pathRules" for `path_rule`).
constexpr Field Blocks(std::string_view key, std::uint32_t flags, std::span<const Field> rows,
                       std::string_view api = {}) {
  return {.key = key, .kind = Kind::kList, .flags = flags, .api = api, .nested = rows};
}
constexpr Field Texts(std::string_view key) { return {.key = key, .kind = Kind::kList, .flags = F::Optional}; }
// An optional switch; with a default false where the schema gives one.
constexpr Field Switch(std::string_view key, std::uint32_t flags) {
  return {.key = key, .kind = Kind::kBool, .flags = flags,
          .def = (flags & F::Optional) != 0 ? DefaultBool(false) : core::Default{}};
}

// The path matchers (the top of a tree): their lists of blocks may hold
// items that send nothing (a match rule of empty members), which the read
// keeps as the state holds them. A false or 0 the answer leaves out, and a
// block of such values of at most one item, compare equal in the plan
// without it.
constexpr Field ZeroFilled(Field f) {
  f.flatten = {core::Flatten::Tag::kZeroFilled};
  return f;
}

// ---- Blocks that are the same wherever they sit ----

// Seconds as decimal text, nanoseconds as a number.
inline constexpr Field kDurationRows[] = {
    {.key = "seconds", .flags = F::Required},
    {.key = "nanos", .kind = Kind::kInt, .flags = F::Optional},
};

inline constexpr Field kHeaderEntryRows[] = {
    {.key = "header_name", .flags = F::Required},
    {.key = "header_value", .flags = F::Required},
    {.key = "replace", .kind = Kind::kBool, .flags = F::Required},
};

constexpr std::array<Field, 4> HeaderActionRows(std::span<const std::string_view> one_of) {
  return {{
      {.key = "request_headers_to_add", .kind = Kind::kList, .flags = F::Optional, .nested = kHeaderEntryRows,
       .at_least_one_of = one_of},
      {.key = "request_headers_to_remove", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "response_headers_to_add", .kind = Kind::kList, .flags = F::Optional, .nested = kHeaderEntryRows,
       .at_least_one_of = one_of},
      {.key = "response_headers_to_remove", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = one_of},
  }};
}
// Below the map: a route rule's and each weighted backend's.
inline constexpr auto kHeaderActionRows = HeaderActionRows({});
// The map's own, which must set one of its lists.
template <const UrlMapSite& M>
inline constexpr auto kMapHeaderActionRows = HeaderActionRows(M.header_action_one_of);

inline constexpr std::string_view kRedirectResponseCodes[] = {
    "FOUND", "MOVED_PERMANENTLY_DEFAULT", "PERMANENT_REDIRECT", "SEE_OTHER", "TEMPORARY_REDIRECT", ""};

constexpr std::array<Field, 6> RedirectRows(std::uint32_t strip_query) {
  return {{
      {.key = "host_redirect", .flags = F::Optional},
      Switch("https_redirect", F::Optional),
      {.key = "path_redirect", .flags = F::Optional},
      {.key = "prefix_redirect", .flags = F::Optional},
      {.key = "redirect_response_code", .flags = F::Optional, .validate = core::OneOf(kRedirectResponseCodes)},
      Switch("strip_query", strip_query),
  }};
}
// Where `strip_query` must be set (the map's and a path matcher's default
// redirects, a path rule's) or may be left out (a route rule's).
template <std::uint32_t StripQuery>
inline constexpr auto kRedirectRows = RedirectRows(StripQuery);

// A redirect whose `strip_query` is required: its members as the rows send
// them (a false switch left out), and a redirect whose only setting is to
// keep the query as {"stripQuery": false}: the required switch is the
// user's own setting, and the empty object would leave the redirect out.
inline platform::Result<core::DescValue> ExpandRequiredRedirect(const core::DescValue& v,
                                                                platform::vz::ResourceData& d,
                                                                const core::Config& c) {
  static constexpr Field kRows{.key = "url_redirect",
                               .kind = Kind::kList,
                               .flags = F::Optional,
                               .nested = kRedirectRows<F::Required>,
                               .max_items = 1};
  TV_TRY(core::DescValue out, core::ExpandField(kRows, v, d, c));
  if (out.is_object() && out.empty()) out["stripQuery"] = false;
  return out;
}
// The redirect block at a site whose `strip_query` is `StripQuery`.
template <std::uint32_t StripQuery>
constexpr Field RedirectBlock(std::string_view key) {
  Field f{.key = key, .kind = Kind::kList, .flags = F::Optional, .nested = kRedirectRows<StripQuery>, .max_items = 1};
  if constexpr ((StripQuery & F::Required) != 0) f.expand = core::CustomExpand(ExpandRequiredRedirect);
  return f;
}

inline constexpr Field kUrlRewriteRows[] = {
    {.key = "host_rewrite", .flags = F::Optional},
    {.key = "path_prefix_rewrite", .flags = F::Optional},
};

inline constexpr Field kRangeMatchRows[] = {
    {.key = "range_end", .kind = Kind::kInt, .flags = F::Required},
    {.key = "range_start", .kind = Kind::kInt, .flags = F::Required},
};

inline constexpr Field kHeaderMatchRows[] = {
    {.key = "exact_match", .flags = F::Optional},
    {.key = "header_name", .flags = F::Required},
    Switch("invert_match", F::Optional),
    {.key = "prefix_match", .flags = F::Optional},
    {.key = "present_match", .kind = Kind::kBool, .flags = F::Optional},
    Block("range_match", F::Optional, kRangeMatchRows),
    {.key = "regex_match", .flags = F::Optional},
    {.key = "suffix_match", .flags = F::Optional},
};

inline constexpr Field kFilterLabelRows[] = {
    {.key = "name", .flags = F::Required},
    {.key = "value", .flags = F::Required},
};

inline constexpr std::string_view kFilterMatchCriteria[] = {"MATCH_ALL", "MATCH_ANY"};

inline constexpr Field kMetadataFilterRows[] = {
    {.key = "filter_labels", .kind = Kind::kList, .flags = F::Required, .nested = kFilterLabelRows,
     .min_items = 1, .max_items = 64},
    {.key = "filter_match_criteria", .flags = F::Required, .validate = core::OneOf(kFilterMatchCriteria)},
};

inline constexpr Field kQueryParameterMatchRows[] = {
    {.key = "exact_match", .flags = F::Optional},
    {.key = "name", .flags = F::Required},
    {.key = "present_match", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "regex_match", .flags = F::Optional},
};

inline constexpr Field kMatchRuleRows[] = {
    {.key = "full_path_match", .flags = F::Optional},
    Blocks("header_matches", F::Optional, kHeaderMatchRows),
    Switch("ignore_case", F::Optional),
    Blocks("metadata_filters", F::Optional, kMetadataFilterRows),
    {.key = "prefix_match", .flags = F::Optional},
    Blocks("query_parameter_matches", F::Optional, kQueryParameterMatchRows),
    {.key = "regex_match", .flags = F::Optional},
};

inline constexpr Field kHostRuleRows[] = {
    {.key = "description", .flags = F::Optional},
    {.key = "hosts", .kind = Kind::kSet, .flags = F::Required},
    {.key = "path_matcher", .flags = F::Required},
};

// ---- Blocks that depend on their rule site ----

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kCorsPolicyRows[] = {
    Switch("allow_credentials", F::Optional),
    Texts("allow_headers"),
    Texts("allow_methods"),
    Texts("allow_origin_regexes"),
    Texts("allow_origins"),
    Switch("disabled", RuleSiteOf<M, RouteRule>().cors_disabled),
    Texts("expose_headers"),
    {.key = "max_age", .kind = Kind::kInt, .flags = F::Optional},
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kAbortRows[] = {
    {.key = "http_status", .kind = Kind::kInt, .flags = RuleSiteOf<M, RouteRule>().abort_http_status},
    {.key = "percentage", .kind = Kind::kFloat, .flags = RuleSiteOf<M, RouteRule>().abort_percentage},
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kDelayRows[] = {
    Block("fixed_delay", RuleSiteOf<M, RouteRule>().delay_fixed_delay, kDurationRows),
    {.key = "percentage", .kind = Kind::kFloat, .flags = RuleSiteOf<M, RouteRule>().delay_percentage},
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kFaultInjectionRows[] = {
    Block("abort", F::Optional, kAbortRows<M, RouteRule>),
    Block("delay", F::Optional, kDelayRows<M, RouteRule>),
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kRequestMirrorRows[] = {
    Reference("backend_service", F::Required, RuleSiteOf<M, RouteRule>().backend_service),
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kRetryPolicyRows[] = {
    {.key = "num_retries", .kind = Kind::kInt, .flags = RuleSiteOf<M, RouteRule>().retry_num_retries},
    Block("per_try_timeout", F::Optional, kDurationRows),
    Texts("retry_conditions"),
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kWeightedBackendRows[] = {
    Reference("backend_service", F::Required, RuleSiteOf<M, RouteRule>().backend_service),
    Block("header_action", F::Optional, kHeaderActionRows),
    {.key = "weight", .kind = Kind::kInt, .flags = F::Required},
};

template <const UrlMapSite& M, bool RouteRule>
inline constexpr Field kRouteActionRows[] = {
    Block("cors_policy", F::Optional, kCorsPolicyRows<M, RouteRule>),
    Block("fault_injection_policy", F::Optional, kFaultInjectionRows<M, RouteRule>),
    Block("request_mirror_policy", F::Optional, kRequestMirrorRows<M, RouteRule>),
    Block("retry_policy", F::Optional, kRetryPolicyRows<M, RouteRule>),
    Block("timeout", F::Optional, kDurationRows),
    Block("url_rewrite", F::Optional, kUrlRewriteRows),
    Blocks("weighted_backend_services", F::Optional, kWeightedBackendRows<M, RouteRule>),
};

template <const UrlMapSite& M>
inline constexpr Field kPathRuleRows[] = {
    Reference("service", F::Optional, M.path_rule.service),
    {.key = "paths", .kind = Kind::kSet, .flags = F::Required},
    Block("route_action", F::Optional, kRouteActionRows<M, false>),
    RedirectBlock<M.path_rule.strip_query>("url_redirect"),
};

template <const UrlMapSite& M>
inline constexpr Field kRouteRuleRows[] = {
    {.key = "priority", .kind = Kind::kInt, .flags = F::Required},
    Reference("service", F::Optional, M.route_rule.service),
    Block("header_action", F::Optional, kHeaderActionRows),
    Blocks("match_rules", F::Optional, kMatchRuleRows),
    Block("route_action", F::Optional, kRouteActionRows<M, true>),
    RedirectBlock<M.route_rule.strip_query>("url_redirect"),
};

// ---- The map's own blocks ----

template <const UrlMapSite& M>
inline constexpr Field kTestRows[] = {
    {.key = "description", .flags = F::Optional},
    {.key = "host", .flags = F::Required},
    {.key = "path", .flags = F::Required},
    Reference("service", F::Required, M.test_service),
};

template <const UrlMapSite& M>
constexpr auto PathMatcherRows() {
  std::array<Field, M.header_actions ? 7 : 6> rows{};
  std::size_t i = 0;
  rows[i++] = Reference("default_service", M.path_matcher_default_service, M.default_service);
  rows[i++] = {.key = "description", .flags = F::Optional};
  if constexpr (M.header_actions) rows[i++] = Block("header_action", F::Optional, kHeaderActionRows);
  rows[i++] = {.key = "name", .flags = F::Required};
  const Field path_rules = Blocks("path_rule", F::Optional, kPathRuleRows<M>, "pathRules");
  const Field route_rules = Blocks("route_rules", F::Optional, kRouteRuleRows<M>);
  rows[i++] = M.route_rules_first ? route_rules : path_rules;
  rows[i++] = M.route_rules_first ? path_rules : route_rules;
  rows[i++] = RedirectBlock<F::Required>("default_url_redirect");
  return rows;
}
template <const UrlMapSite& M>
inline constexpr auto kPathMatcherRows = PathMatcherRows<M>();

}  // namespace provider::lb_global::urlmap
