#include "provider/network/resource_compute_route.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/network/network_rows.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kNextHops[] = {"next_hop_gateway", "next_hop_instance", "next_hop_ip",
                                          "next_hop_vpn_tunnel", "next_hop_ilb"};
constexpr Field kRouteFields[] = {
    {.key = "dest_range", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = kOptionalNew},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z]([-a-z0-9]*[a-z0-9])?$")},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "priority", .kind = Kind::kInt, .flags = kOptionalNew | F::AlwaysSent, .def = DefaultInt(1000)},
    {.key = "tags", .kind = Kind::kSet, .flags = kOptionalNew},
    {.key = "next_hop_gateway", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandComputeRouteNextHopGateway), .exactly_one_of = kNextHops},
    {.key = "next_hop_instance", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandComputeRouteNextHopInstance), .flatten = {Flatten::Tag::kSelfLink},
     .exactly_one_of = kNextHops},
    // Filled by the read from the instance's link, so a link configured
    // without a zone plans nothing afterwards.
    {.key = "next_hop_instance_zone", .flags = kOptionalNew | F::Computed | F::StateOnly},
    {.key = "next_hop_ip", .flags = kOptionalNew | F::Computed, .exactly_one_of = kNextHops},
    {.key = "next_hop_vpn_tunnel", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("vpnTunnels"), .flatten = {Flatten::Tag::kSelfLink}, .exactly_one_of = kNextHops},
    {.key = "next_hop_network", .flags = F::OutputOnly},
    {.key = "next_hop_ilb", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("forwardingRules"), .flatten = {Flatten::Tag::kSelfLink}, .exactly_one_of = kNextHops},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kRouteImport[] = {
    "projects/(?P<project>[^/]+)/global/routes/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kRouteHooks{.decoder = resourceComputeRouteDecoder};

}  // namespace

constexpr ResourceDescriptor kComputeRoute{
    .type = "zentara_compute_route",
    .service = "Compute",
    .thing = "Route",
    .fields = kRouteFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/routes",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/routes/{{name}}",
    .id = "projects/{{project}}/global/routes/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kRouteImport,
    .hooks = &kRouteHooks,
};

platform::Result<json> expandComputeRouteNextHopGateway(const json& v, platform::vz::ResourceData& d,
                                                        const Config& config) {
  if (v == json("default-internet-gateway")) {
    TV_TRY(std::string link, replaceVars(d, &config, "projects/{{project}}/global/gateways/default-internet-gateway"));
    return json(link);
  }
  return v;
}

platform::Result<json> expandComputeRouteNextHopInstance(const json& v, platform::vz::ResourceData& d,
                                                         const Config& config) {
  const std::string value = v.is_string() ? v.get<std::string>() : "";
  if (value.empty()) return json("");
  TV_TRY(ZonalFieldValue ref, parseZonalFieldValue("instances", value, "project", "next_hop_instance_zone", d,
                                                   config, true));
  if (!config.clientCompute) return platform::Fail("the provider's compute client is not configured");
  TV_TRY(json instance,
         config.clientCompute->Call(config.context, "instances.get",
                                    {.path = {{"project", ref.Project}, {"zone", ref.Zone}, {"instance", ref.Name}}}));
  if (!instance.is_object() || !instance.contains("selfLink") || !instance["selfLink"].is_string())
    return platform::Fail(platform::Errorf("the instance %s in %s has no self link", ref.Name, ref.Zone));
  return instance["selfLink"];
}

platform::Result<std::optional<json>> resourceComputeRouteDecoder(platform::vz::ResourceData& d, const Config& config,
                                                                 json response) {
  if (auto it = response.find("nextHopInstance"); it != response.end() && it->is_string()) {
    TV_TRY(ZonalFieldValue ref, parseZonalFieldValue("instances", it->get<std::string>(), "project",
                                                     "next_hop_instance_zone", d, config, true));
    TV_TRY_STATUS(d.Set("next_hop_instance_zone", ref.Zone));
    *it = platform::Sprintf("projects/%s/zones/%s/%s/%s", ref.Project, ref.Zone, "instances", ref.Name);
  }
  return std::optional<json>(std::move(response));
}

}  // namespace provider::network
