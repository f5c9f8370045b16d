// The health checks with protocol blocks: the global one
// (zentara_compute_health_check) and its regional twin
// (zentara_compute_region_health_check) are one description switched by
// location, sharing the port rules, the default-port suppressor and the
// encoder.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace provider::lb_backends {

// Plan-time port rules of the first protocol block that is set.
platform::Status healthCheckCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config* config);
// The port rules of one protocol block ("tcp_health_check").
platform::Status validatePortSpec(platform::vz::ResourceDiff& d, std::string_view blockName);
// Hides the change of a block's port from its protocol's default to unset
// when the encoder would send the default again.
bool portDiffSuppress(const std::string& k, const std::string& old_value, const std::string& new_value,
                      const platform::vz::ResourceDataAccess* d);
// Sets "type" from the protocol block that is set and fills in the
// protocol's default port.
platform::Result<nlohmann::json> resourceComputeHealthCheckEncoder(platform::vz::ResourceData& d,
                                                                   const core::Config& config, nlohmann::json body);

extern const core::ResourceDescriptor kComputeHealthCheck;
extern const core::ResourceDescriptor kComputeRegionHealthCheck;

namespace healthcheck {

using core::DefaultString;
using core::F;
using core::Field;
using core::Kind;

inline constexpr std::string_view kProtocolBlocks[] = {"http_health_check", "https_health_check",
                                                       "http2_health_check", "tcp_health_check",
                                                       "ssl_health_check"};
inline constexpr std::string_view kPortSpecifications[] = {"USE_FIXED_PORT", "USE_NAMED_PORT", "USE_SERVING_PORT",
                                                           ""};
inline constexpr std::string_view kProxyHeaders[] = {"NONE", "PROXY_V1", ""};

// The HTTP family's members (host, request path, response, port, port name,
// proxy header, port specification); every one in the block's
// at-least-one-of list.
constexpr std::array<Field, 7> HttpFamily(std::span<const std::string_view> one_of) {
  return {{
      {.key = "host", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "request_path", .flags = F::Optional, .def = DefaultString("/"), .at_least_one_of = one_of},
      {.key = "response", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "port", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "port_name", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "proxy_header", .flags = F::Optional, .def = DefaultString("NONE"),
       .validate = core::OneOf(kProxyHeaders), .at_least_one_of = one_of},
      {.key = "port_specification", .flags = F::Optional, .validate = core::OneOf(kPortSpecifications),
       .at_least_one_of = one_of},
  }};
}
// The TCP family's members (request, response, port, port name, proxy
// header, port specification).
constexpr std::array<Field, 6> TcpFamily(std::span<const std::string_view> one_of) {
  return {{
      {.key = "request", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "response", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "port", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "port_name", .flags = F::Optional, .at_least_one_of = one_of},
      {.key = "proxy_header", .flags = F::Optional, .def = DefaultString("NONE"),
       .validate = core::OneOf(kProxyHeaders), .at_least_one_of = one_of},
      {.key = "port_specification", .flags = F::Optional, .validate = core::OneOf(kPortSpecifications),
       .at_least_one_of = one_of},
  }};
}

#define TORVANE_HTTP_FAMILY_KEYS(b)                                                                        \
  {b ".0.host", b ".0.request_path", b ".0.response", b ".0.port", b ".0.port_name", b ".0.proxy_header", \
   b ".0.port_specification"}
#define TORVANE_TCP_FAMILY_KEYS(b) \
  {b ".0.request", b ".0.response", b ".0.port", b ".0.port_name", b ".0.proxy_header", b ".0.port_specification"}
inline constexpr std::string_view kHttpKeys[] = TORVANE_HTTP_FAMILY_KEYS("http_health_check");
inline constexpr std::string_view kHttpsKeys[] = TORVANE_HTTP_FAMILY_KEYS("https_health_check");
inline constexpr std::string_view kHttp2Keys[] = TORVANE_HTTP_FAMILY_KEYS("http2_health_check");
inline constexpr std::string_view kTcpKeys[] = TORVANE_TCP_FAMILY_KEYS("tcp_health_check");
inline constexpr std::string_view kSslKeys[] = TORVANE_TCP_FAMILY_KEYS("ssl_health_check");
#undef TORVANE_HTTP_FAMILY_KEYS
#undef TORVANE_TCP_FAMILY_KEYS

inline constexpr auto kHttpBlock = HttpFamily(kHttpKeys);
inline constexpr auto kHttpsBlock = HttpFamily(kHttpsKeys);
inline constexpr auto kHttp2Block = HttpFamily(kHttp2Keys);
inline constexpr auto kTcpBlock = TcpFamily(kTcpKeys);
inline constexpr auto kSslBlock = TcpFamily(kSslKeys);

inline constexpr Field kLogConfigBlock[] = {{.key = "enable", .kind = Kind::kBool, .flags = F::Optional}};

// The block given names the check's type, and the encoder sends its
// protocol's port when it has none: a block of empty members is a setting.
constexpr Field ProtocolBlock(std::string_view key, std::span<const Field> members) {
  return {.key = key, .kind = Kind::kList, .flags = F::Optional | F::PresenceIsSetting, .nested = members, .max_items = 1,
          .suppress = portDiffSuppress, .exactly_one_of = kProtocolBlocks};
}

inline constexpr Field kRegionRow = {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew,
                                     .suppress = core::compareSelfLinkOrResourceName,
                                     .expand = core::GlobalRef("regions"),
                                     .flatten = {core::Flatten::Tag::kName}};

// The rows in the order of the request body; the regional check adds its
// region after `log_config`.
template <bool Regional>
constexpr auto HealthCheckFields() {
  constexpr std::size_t n = Regional ? 16 : 15;
  std::array<Field, n> rows{};
  std::size_t i = 0;
  rows[i++] = {.key = "check_interval_sec", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(5)};
  rows[i++] = {.key = "description", .flags = F::Optional};
  rows[i++] = {.key = "healthy_threshold", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(2)};
  rows[i++] = {.key = "name", .flags = F::Required | F::ForceNew};
  rows[i++] = {.key = "timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(5)};
  rows[i++] = {.key = "unhealthy_threshold", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(2)};
  rows[i++] = ProtocolBlock("http_health_check", kHttpBlock);
  rows[i++] = ProtocolBlock("https_health_check", kHttpsBlock);
  rows[i++] = ProtocolBlock("tcp_health_check", kTcpBlock);
  rows[i++] = ProtocolBlock("ssl_health_check", kSslBlock);
  rows[i++] = ProtocolBlock("http2_health_check", kHttp2Block);
  rows[i++] = {.key = "log_config", .kind = Kind::kList, .flags = F::Optional, .nested = kLogConfigBlock,
               .max_items = 1};
  if constexpr (Regional) rows[i++] = kRegionRow;
  rows[i++] = {.key = "type", .flags = F::OutputOnly};
  rows[i++] = {.key = "creation_timestamp", .flags = F::OutputOnly};
  rows[i++] = {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}};
  return rows;
}

}  // namespace healthcheck
}  // namespace provider::lb_backends
