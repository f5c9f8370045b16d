// What the standalone fake cloud serves for this group's types beyond the
// routes their templates give (provider/core/standin_routes.h).
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/lb_backends/resource_compute_backend_service.h"

namespace provider::lb_backends {
namespace {

// The backend service's security policy is set by a verb of its own after
// the write, whose body names the policy ({} clears it).
const core::StandinRegistration kBackendService{"zentara_compute_backend_service", [] {
  core::Standin standin{.routes = core::RoutesFor(kComputeBackendService, core::DefaultPathOf("ComputeBasePath"))};
  for (auto& route : standin.routes) {
    if (!route.collection.ends_with("/backendServices")) continue;
    route.verbs.push_back("/setSecurityPolicy");
    route.verb_members["/setSecurityPolicy"] = {"securityPolicy"};
  }
  return standin;
}};

}  // namespace
}  // namespace provider::lb_backends
