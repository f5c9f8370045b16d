// The stand-ins of the hand-written global load-balancer types, for the
// provider driver.
#include <string>

#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/lb_global/resource_compute_url_map.h"

namespace provider::lb_global {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Security policies: addRule appends a rule (a taken priority is refused),
// patchRule replaces the rule the query names with the one sent, removeRule
// drops it;
// every write gives a new fingerprint.
const StandinRegistration kSecurityPolicy{"zentara_compute_security_policy", [] {
  const std::string base = DefaultPathOf("ComputeBetaBasePath");
  ResourceRoute r{.collection = base + "projects/{project}/global/securityPolicies",
                  .object = base + "projects/{project}/global/securityPolicies/{name}",
                  .operations = ResourceRoute::Operations::kCompute,
                  .base = base,
                  .server_fields = {"selfLink", "id", "creationTimestamp", "fingerprint"}};
  r.list_verbs = {{.verb = "/addRule", .member = "rules", .key = "priority"},
                  {.verb = "/patchRule",
                   .member = "rules",
                   .query = "priority",
                   .key = "priority",
                   .merge = true,
                   .replace = true},
                  {.verb = "/removeRule", .member = "rules", .remove = true, .query = "priority", .key = "priority"}};
  return Standin{.routes = {r}};
}};

// Target pools: the instance and health-check verbs add and remove the
// links their entries wrap, setBackup sets or clears the backup pool.
const StandinRegistration kTargetPool{"zentara_compute_target_pool", [] {
  const std::string base = DefaultPathOf("ComputeBasePath");
  ResourceRoute r{.collection = base + "projects/{project}/regions/{region}/targetPools",
                  .object = base + "projects/{project}/regions/{region}/targetPools/{name}",
                  .operations = ResourceRoute::Operations::kCompute,
                  .base = base,
                  .server_fields = {"selfLink", "id", "creationTimestamp", "region"}};
  r.list_verbs = {{.verb = "/addInstance", .member = "instances", .item = "instance"},
                  {.verb = "/removeInstance", .member = "instances", .remove = true, .item = "instance"},
                  {.verb = "/addHealthCheck", .member = "healthChecks", .item = "healthCheck"},
                  {.verb = "/removeHealthCheck", .member = "healthChecks", .remove = true, .item = "healthCheck"}};
  r.member_verbs = {{.verb = "/setBackup", .member = "backupPool", .from = "target"}};
  return Standin{.routes = {r}};
}};

// URL maps: the service refuses a map that names neither a default service
// nor a default redirect.
const StandinRegistration kUrlMap{"zentara_compute_url_map", [] {
  Standin s{.routes = core::RoutesFor(kComputeUrlMap, DefaultPathOf("ComputeBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.requirements = {{.one_of = {"defaultService", "defaultUrlRedirect", "defaultRouteAction"},
                       .message = "Invalid value for field 'resource': a URL map needs a default service or a "
                                  "default URL redirect."}};
  return s;
}};

}  // namespace
}  // namespace provider::lb_global
