// The stand-ins of the group's types whose service does more than their
// templates show, for the provider driver (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/lb_regional/resource_compute_region_url_map.h"

namespace provider::lb_regional {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Region URL maps: the service refuses a map that names neither a default
// service nor a default redirect.
const StandinRegistration kRegionUrlMap{"zentara_compute_region_url_map", [] {
  Standin s{.routes = core::RoutesFor(kComputeRegionUrlMap, DefaultPathOf("ComputeBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.requirements = {{.one_of = {"defaultService", "defaultUrlRedirect", "defaultRouteAction"},
                       .message = "Invalid value for field 'resource': a URL map needs a default service or a "
                                  "default URL redirect."}};
  return s;
}};

}  // namespace
}  // namespace provider::lb_regional
