// The stand-ins of the network group's hand-written types
// (provider/core/standin_routes.h).
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/network/resource_compute_address.h"
#include "provider/network/resource_compute_firewall.h"
#include "provider/network/resource_compute_ha_vpn_gateway.h"
#include "provider/network/resource_compute_interconnect_attachment.h"
#include "provider/network/resource_compute_network.h"
#include "provider/network/resource_compute_network_peering_routes_config.h"
#include "provider/network/resource_compute_route.h"
#include "provider/network/resource_compute_router.h"

namespace provider::network {
namespace {

using core::DefaultPathOf;
using core::RoutesFor;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// An interface is an entry of its router's list, written by patching the
// router.
const StandinRegistration kRouterInterface{"zentara_compute_router_interface", [] {
  return Standin{.routes = RoutesFor(kComputeRouter, DefaultPathOf("ComputeBasePath"))};
}};

// A peering is an entry of its network's list, added and removed by verbs.
const StandinRegistration kNetworkPeering{"zentara_compute_network_peering", [] {
  using LV = ResourceRoute::ListVerb;
  std::vector<ResourceRoute> routes = RoutesFor(kComputeNetwork, DefaultPathOf("ComputeBasePath"));
  routes.front().list_verbs = {
      LV{.verb = "/addPeering", .member = "peerings", .key = "name", .element = "networkPeering"},
      LV{.verb = "/removePeering", .member = "peerings", .remove = true, .key = "name"}};
  return Standin{.routes = std::move(routes)};
}};

// The routes' switches of a peering are merged into its network's entry of
// that name.
const StandinRegistration kPeeringRoutesConfig{"zentara_compute_network_peering_routes_config", [] {
  std::vector<ResourceRoute> routes = RoutesFor(kComputeNetworkPeeringRoutesConfig, DefaultPathOf("ComputeBasePath"));
  routes.front().list_verbs = {{.verb = "/updatePeering",
                                .member = "peerings",
                                .key = "name",
                                .http_method = "PATCH",
                                .element = "networkPeering",
                                .merge = true}};
  return Standin{.routes = std::move(routes)};
}};

// Endpoints are entries of their group's list, attached, detached and
// listed by verbs on the group.
ResourceRoute EndpointGroups(const std::string& scope) {
  using LV = ResourceRoute::ListVerb;
  const std::string base = DefaultPathOf("ComputeBasePath");
  return {.collection = base + "projects/{project}/" + scope + "/networkEndpointGroups",
          .object = base + "projects/{project}/" + scope + "/networkEndpointGroups/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = base,
          .list_verbs = {LV{.verb = "/attachNetworkEndpoints", .member = "networkEndpoints"},
                         LV{.verb = "/detachNetworkEndpoints", .member = "networkEndpoints", .remove = true},
                         LV{.verb = "/listNetworkEndpoints", .member = "networkEndpoints", .answer = "items"}}};
}
const StandinRegistration kNetworkEndpoint{"zentara_compute_network_endpoint",
                                           [] { return Standin{.routes = {EndpointGroups("zones/{zone}")}}; }};
const StandinRegistration kGlobalNetworkEndpoint{"zentara_compute_global_network_endpoint",
                                                 [] { return Standin{.routes = {EndpointGroups("global")}}; }};

// A descriptor type's routes with what the service fills in where a write
// leaves it out.
Standin WithDefaults(const core::ResourceDescriptor& d, nlohmann::json defaults) {
  std::vector<ResourceRoute> routes = RoutesFor(d, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : routes) r.defaults = defaults;
  return Standin{.routes = std::move(routes)};
}

// An attachment written without `adminEnabled` carries traffic; one without
// a kind or a capacity is a dedicated one of 10 Gbit/s.
const StandinRegistration kInterconnectAttachment{"zentara_compute_interconnect_attachment", [] {
  return WithDefaults(kComputeInterconnectAttachment,
                      {{"adminEnabled", true}, {"type", "DEDICATED"}, {"bandwidth", "BPS_10G"}});
}};

// A network created without a routing mode routes by region.
const StandinRegistration kNetwork{"zentara_compute_network", [] {
  return WithDefaults(kComputeNetwork, {{"routingConfig", {{"routingMode", "REGIONAL"}}}});
}};

// A rule created without a direction is an ingress rule.
const StandinRegistration kFirewall{"zentara_compute_firewall",
                                    [] { return WithDefaults(kComputeFirewall, {{"direction", "INGRESS"}}); }};

// An address created without a kind or a tier is an external one of the
// premium tier.
const StandinRegistration kAddress{"zentara_compute_address", [] {
  return WithDefaults(kComputeAddress, {{"addressType", "EXTERNAL"}, {"networkTier", "PREMIUM"}});
}};

// A highly available gateway gets its two interfaces, each with an address
// of its own, from the service.
const StandinRegistration kHaVpnGateway{"zentara_compute_ha_vpn_gateway", [] {
  return WithDefaults(kComputeHaVpnGateway,
                      {{"vpnInterfaces", nlohmann::json::array({{{"id", 0}, {"ipAddress", "203.0.113.10"}},
                                                                {{"id", 1}, {"ipAddress", "203.0.113.11"}}})}});
}};

// The route list answers the routes its filter matches, as the service does.
const StandinRegistration kRoute{"zentara_compute_route", [] {
  std::vector<ResourceRoute> routes = RoutesFor(kComputeRoute, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : routes) r.list_filter = "compute";
  return Standin{.routes = std::move(routes)};
}};

// The project-wide types call the compute API's project methods.
const StandinRegistration kSharedVpcHost{"zentara_compute_shared_vpc_host_project",
                                         [] { return Standin{.apis = {"computeprojects"}}; }};
const StandinRegistration kSharedVpcService{"zentara_compute_shared_vpc_service_project",
                                            [] { return Standin{.apis = {"computeprojects"}}; }};
const StandinRegistration kDefaultNetworkTier{"zentara_compute_project_default_network_tier",
                                              [] { return Standin{.apis = {"computeprojects"}}; }};

}  // namespace
}  // namespace provider::network
