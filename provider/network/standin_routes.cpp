// The stand-ins of the network group's hand-written types
// (provider/core/standin_routes.h).
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/network/resource_compute_interconnect_attachment.h"
#include "provider/network/resource_compute_network.h"
#include "provider/network/resource_compute_network_peering_routes_config.h"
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

// An attachment written without `adminEnabled` carries traffic.
const StandinRegistration kInterconnectAttachment{"zentara_compute_interconnect_attachment", [] {
  std::vector<ResourceRoute> routes = RoutesFor(kComputeInterconnectAttachment, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : routes) r.defaults = {{"adminEnabled", true}};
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
