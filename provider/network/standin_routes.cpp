// The stand-ins of the network group's hand-written types
// (provider/core/standin_routes.h).
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/network/resource_compute_network.h"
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

// The project-wide types call the compute API's project methods.
const StandinRegistration kSharedVpcHost{"zentara_compute_shared_vpc_host_project",
                                         [] { return Standin{.apis = {"computeprojects"}}; }};
const StandinRegistration kSharedVpcService{"zentara_compute_shared_vpc_service_project",
                                            [] { return Standin{.apis = {"computeprojects"}}; }};
const StandinRegistration kDefaultNetworkTier{"zentara_compute_project_default_network_tier",
                                              [] { return Standin{.apis = {"computeprojects"}}; }};

}  // namespace
}  // namespace provider::network
