/*
 * Describes the VPN tunnel resource and holds the code its field table cannot express: the check
 * of the peer address, the building of the router link and the encoder that places the tunnel. The
 * table names the validator and the router expander, and the hooks name the encoder. The encoder
 * works on a body that is already built: it first settles project and region in the resource data,
 * then expands the router again from them. Looking up a tunnel's link stands apart from this path
 * and goes through the compute client.
 */
#include "provider/network/resource_compute_vpn_tunnel.h"

#include <netinet/in.h>

#include "platform/cidr.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/network/network_rows.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// The interface numbers are AlwaysSent because 0 is a valid interface: a configured 0 goes into
// the body, an unset one does not. The router has an expander of its own since it is sent as a
// full URL, while the gateways go as relative links. Of the fields a configuration can set, only
// the labels may change without a new tunnel.
constexpr Field kVpnTunnelFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = kOptionalNew},
    {.key = "target_vpn_gateway", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("targetVpnGateways"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "vpn_gateway", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("vpnGateways"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "vpn_gateway_interface", .kind = Kind::kInt, .flags = kOptionalNew | F::AlwaysSent},
    {.key = "peer_external_gateway", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("externalVpnGateways"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "peer_external_gateway_interface", .kind = Kind::kInt, .flags = kOptionalNew | F::AlwaysSent},
    {.key = "peer_velt_gateway", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("vpnGateways"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "router", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandComputeVpnTunnelRouter), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "peer_ip", .flags = kOptionalNew | F::Computed, .validate = Validator(validatePeerAddr)},
    // Sent once; the API answers only with its hash, so the read leaves it.
    {.key = "shared_secret", .flags = F::Required | F::ForceNew | F::Sensitive | F::InputOnly},
    {.key = "ike_version", .kind = Kind::kInt, .flags = kOptionalNew, .def = DefaultInt(2)},
    {.key = "local_traffic_selector", .kind = Kind::kSet, .flags = kOptionalNew | F::Computed},
    {.key = "remote_traffic_selector", .kind = Kind::kSet, .flags = kOptionalNew | F::Computed},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "region", .flags = kOptionalNew | F::Computed | F::KeepIfAbsent, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "tunnel_id", .flags = F::OutputOnly, .api = "id"},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "shared_secret_hash", .flags = F::OutputOnly},
    {.key = "detailed_status", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr UpdateGroup kVpnTunnelGroups[] = {
    {.fields = kLabelsGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/vpnTunnels/{{name}}/setLabels"},
};
constexpr std::string_view kVpnTunnelImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/vpnTunnels/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kVpnTunnelHooks{.encoder = resourceComputeVpnTunnelEncoder};

std::array<unsigned char, 16> SixteenBytes(const platform::Cidr& ip) {
  if (ip.family != AF_INET) return ip.addr;
  std::array<unsigned char, 16> out{};
  out[10] = out[11] = 0xff;
  for (int i = 0; i < 4; ++i) out[12 + i] = ip.addr[i];
  return out;
}

}  // namespace

// Labels travel twice on creation: in the create body and again through setLabels once the tunnel
// exists. Later changes use the same group and its URL.
constexpr ResourceDescriptor kComputeVpnTunnel{
    .type = "zentara_compute_vpn_tunnel",
    .service = "Compute",
    .thing = "VpnTunnel",
    .fields = kVpnTunnelFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/vpnTunnels",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/vpnTunnels/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/vpnTunnels/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kVpnTunnelGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kVpnTunnelImport,
    .hooks = &kVpnTunnelHooks,
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Both texts of a row must be parseable addresses, because the parse results are
// dereferenced without a test. The texts are kept beside the bytes for the error message.
const std::vector<PeerAddrRange>& invalidPeerAddrs() {
  static const std::vector<PeerAddrRange> ranges = [] {
    constexpr std::pair<const char*, const char*> kRows[] = {
        {"0.0.0.0", "0.255.255.255"},       {"10.0.0.0", "10.255.255.255"},   {"127.0.0.0", "127.255.255.255"},
        {"169.254.0.0", "169.254.255.255"}, {"172.16.0.0", "172.31.255.255"}, {"192.0.0.0", "192.0.0.255"},
        {"192.0.2.0", "192.0.2.255"},       {"192.88.99.0", "192.88.99.255"}, {"192.168.0.0", "192.168.255.255"},
        {"198.18.0.0", "198.19.255.255"},   {"198.51.100.0", "198.51.100.255"}, {"203.0.113.0", "203.0.113.255"},
        {"224.0.0.0", "239.255.255.255"},   {"240.0.0.0", "255.255.255.255"}, {"255.255.255.255", "255.255.255.255"},
    };
    std::vector<PeerAddrRange> out;
    for (const auto& [from, to] : kRows)
      out.push_back({SixteenBytes(*platform::ParseIp(from)), SixteenBytes(*platform::ParseIp(to)), from, to});
    return out;
  }();
  return ranges;
}

platform::vz::Diagnostics validatePeerAddr(const platform::vz::Value& v, const std::string&) {
  platform::vz::Diagnostics out;
  // A value that is not a string is treated as empty text and so ends in the parse error below.
  const std::string text = v.is_string() ? v.get<std::string>() : "";
  auto ip = platform::ParseIp(text);
  if (!ip) {
    out.errors.push_back(platform::Errorf("could not parse %q to IP address", text));
    return out;
  }
  const auto addr = SixteenBytes(*ip);
  for (const PeerAddrRange& r : invalidPeerAddrs()) {
    if (addr >= r.from && addr <= r.to) {
      out.errors.push_back(platform::Errorf("address is invalid (is between %q and %q, conflicting with RFC5735)",
                                            r.fromText, r.toText));
      break;
    }
  }
  return out;
}

platform::Result<std::string> getVpnTunnelLink(const Config& config, const std::string& project,
                                               const std::string& region, const std::string& tunnel) {
  // A link is returned as given, before the client is looked at, so it needs neither a configured
  // client nor a request, and project and region play no part.
  if (tunnel.find('/') != std::string::npos) return tunnel;
  if (!config.clientCompute) return platform::Fail("the provider's compute client is not configured");
  auto got = config.clientCompute->Call(
      config.context, "vpnTunnels.get", {.path = {{"project", project}, {"region", region}, {"vpnTunnel", tunnel}}});
  if (!got) return platform::Fail(platform::Errorf("Error reading tunnel: %w", got.error()));
  // The type is tested before the value is taken, since get<std::string>() throws on a member that
  // is not a string.
  if (!got->is_object() || !got->contains("selfLink") || !(*got)["selfLink"].is_string())
    return platform::Fail(platform::Errorf("Error reading tunnel: the tunnel %s has no self link", tunnel));
  return (*got)["selfLink"].get<std::string>();
}

// Completes a bare router name with the project and region that the resource data hold at the time
// of the call, so the same name can give different links before and after the encoder has set
// them. The relative link is then put behind the expanded base path.
platform::Result<json> expandComputeVpnTunnelRouter(const json& v, platform::vz::ResourceData& d,
                                                    const Config& config) {
  const std::string value = v.is_string() ? v.get<std::string>() : "";
  // No router is a valid setting: it yields an empty string, not an error.
  if (value.empty()) return json("");
  auto ref = parseRegionalFieldValue("routers", value, "project", "region", "zone", d, config, true);
  if (!ref) return platform::Fail(platform::Errorf("Invalid value for router: %w", ref.error()));
  TV_TRY(std::string base, replaceVarsRecursive(d, &config, "{{ComputeBasePath}}", 0));
  return json(base + ref->RelativeLink());
}

// Project and region are filled in separately: a region already in the data stays, even if the
// project is taken from the gateway's link. For projects/p2/regions/r2/targetVpnGateways/gw with
// neither set, the data receive p2 and r2, and the URL templates follow them. The body gains no
// region from this, as it was built earlier.
platform::Result<json> resourceComputeVpnTunnelEncoder(platform::vz::ResourceData& d, const Config& config,
                                                       json body) {
  const json gateway = d.Get("target_vpn_gateway");
  TV_TRY(RegionalFieldValue ref,
         parseRegionalFieldValue("targetVpnGateways", gateway.is_string() ? gateway.get<std::string>() : "",
                                 "project", "region", "zone", d, config, true));
  if (valueText(d.Get("project")).empty()) TV_TRY_STATUS(d.Set("project", ref.Project));
  if (valueText(d.Get("region")).empty()) TV_TRY_STATUS(d.Set("region", ref.Region));
  // A router lies in its tunnel's project and region: one named without them
  // is looked for where the gateway put the tunnel, not under the provider's
  // defaults the body was built with.
  if (body.is_object() && body.contains("router")) {
    // This has to come after the two Set calls, as the expander reads project and region from the
    // data. A router rt1 then becomes projects/p2/regions/r2/routers/rt1 under the base path. The
    // test for the member keeps an unset router from being added as an empty string.
    TV_TRY(json router, expandComputeVpnTunnelRouter(d.Get("router"), d, config));
    body["router"] = std::move(router);
  }
  return body;
}

}  // namespace provider::network
