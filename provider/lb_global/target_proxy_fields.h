// The rows the target proxies share, global and regional: constant fields
// that each proxy's table takes by value, so a regional twin differs from
// its global type only in the rows that really differ (the reference
// expanders, its region).
//
//   constexpr core::Field kFields[] = {
//       proxyfields::kCreationTimestamp, proxyfields::kDescription, proxyfields::kProxyId,
//       proxyfields::kName, proxyfields::UrlMap(core::RegionalRef("urlMaps")),
//       proxyfields::kRegion, proxyfields::kSelfLink};
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace provider::lb_global::proxyfields {

inline constexpr core::Field kCreationTimestamp{.key = "creation_timestamp", .flags = core::F::OutputOnly};
inline constexpr core::Field kDescription{.key = "description", .flags = core::F::Optional | core::F::ForceNew};
// The number the service assigns, read through the integer flattener.
inline constexpr core::Field kProxyId{
    .key = "proxy_id", .kind = core::Kind::kInt, .flags = core::F::OutputOnly, .api = "id"};
inline constexpr core::Field kName{.key = "name", .flags = core::F::Required | core::F::ForceNew};
inline constexpr core::Field kSelfLink{
    .key = "self_link", .flags = core::F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}};

// The certificate list as the state keeps it: every link in its v1 form,
// null elements dropped; an absent list stays absent.
nlohmann::json flattenComputeTargetProxySslCertificates(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                         const core::Config& config);

// The URL map a proxy hands its requests to: a name, a relative or a full
// link, sent through the global or the regional reference expander.
constexpr core::Field UrlMap(core::Expand expand) {
  return {.key = "url_map",
          .flags = core::F::Required,
          .suppress = core::compareSelfLinkOrResourceName,
          .expand = expand,
          .flatten = {core::Flatten::Tag::kSelfLink}};
}

// The certificates, in order, each element a reference of the expander's
// scope ("Invalid value for ssl_certificates: nil" for a null one); at least
// one, an empty list is refused.
constexpr core::Field SslCertificates(core::Expand expand) {
  return {.key = "ssl_certificates",
          .kind = core::Kind::kList,
          .flags = core::F::Required,
          .min_items = 1,
          .suppress = core::compareSelfLinkOrResourceName,
          .expand = expand,
          .flatten = core::CustomFlatten(flattenComputeTargetProxySslCertificates)};
}

// The SSL policy. Its verb takes the body as the whole value, so a removed
// policy posts {}.
inline constexpr core::Field kSslPolicy{.key = "ssl_policy",
                                        .flags = core::F::Optional | core::F::OmitEmpty,
                                        .suppress = core::compareSelfLinkOrResourceName,
                                        .expand = core::GlobalRef("sslPolicies"),
                                        .flatten = {core::Flatten::Tag::kSelfLink}};

// The region of a regional proxy or certificate: in every URL and the id,
// so a change replaces the object; sent in the global link form
// ("projects/p/global/regions/r1", nothing when unset), read as its name.
inline constexpr core::Field kRegion{.key = "region",
                                     .flags = core::F::Optional | core::F::Computed | core::F::ForceNew,
                                     .suppress = core::compareSelfLinkOrResourceName,
                                     .expand = core::GlobalRef("regions"),
                                     .flatten = {core::Flatten::Tag::kName}};

// The header an SSL or TCP proxy puts in front of what it sends to the
// backend ("NONE" unless configured).
inline constexpr std::string_view kProxyHeaders[] = {"NONE", "PROXY_V1", ""};
inline constexpr core::Field kProxyHeader{.key = "proxy_header",
                                          .flags = core::F::Optional,
                                          .def = core::DefaultString("NONE"),
                                          .validate = core::OneOf(kProxyHeaders)};
// The backend service of an SSL or TCP proxy, sent as a global relative
// link under the member "service".
inline constexpr core::Field kBackendService{.key = "backend_service",
                                             .flags = core::F::Required,
                                             .api = "service",
                                             .suppress = core::compareSelfLinkOrResourceName,
                                             .expand = core::GlobalRef("backendServices"),
                                             .flatten = {core::Flatten::Tag::kSelfLink}};

inline constexpr std::string_view kUrlMapGroup[] = {"url_map"};
inline constexpr std::string_view kSslCertificatesGroup[] = {"ssl_certificates"};
inline constexpr std::string_view kProxyHeaderGroup[] = {"proxy_header"};
inline constexpr std::string_view kBackendServiceGroup[] = {"backend_service"};
inline constexpr std::string_view kSslPolicyGroup[] = {"ssl_policy"};

}  // namespace provider::lb_global::proxyfields
