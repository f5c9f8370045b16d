// What the standalone fake cloud serves for this group's types beyond the
// routes their templates give (provider/core/standin_routes.h).
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/lb_backends/resource_compute_backend_bucket.h"
#include "provider/lb_backends/resource_compute_backend_bucket_signed_url_key.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_backends/resource_compute_health_check.h"
#include "provider/lb_backends/resource_compute_http_health_check.h"

namespace provider::lb_backends {
namespace {

// The names of a bucket's or a service's signed URL keys are written by the
// key verbs alone: a write of the whole object keeps them.
constexpr const char* kKeyNames = "cdnPolicy.signedUrlKeyNames";

// The backend service's security policy is set by a verb of its own after
// the write, whose body names the policy ({} clears it).
const core::StandinRegistration kBackendService{"zentara_compute_backend_service", [] {
  core::Standin standin{.routes = core::RoutesFor(kComputeBackendService, core::DefaultPathOf("ComputeBasePath"))};
  const std::string verb = "/setSecurityPolicy";
  for (auto& route : standin.routes) {
    if (!route.collection.ends_with("/backendServices")) continue;
    route.verbs.insert(route.verbs.end(), verb);
    route.verb_members[verb] = std::vector<std::string>(1, "securityPolicy");
    route.put_keeps.push_back(kKeyNames);
  }
  return standin;
}};

const core::StandinRegistration kBackendBucket{"zentara_compute_backend_bucket", [] {
  core::Standin standin{.routes = core::RoutesFor(kComputeBackendBucket, core::DefaultPathOf("ComputeBasePath"))};
  for (auto& route : standin.routes)
    if (route.collection.ends_with("/backendBuckets")) route.put_keeps.push_back(kKeyNames);
  return standin;
}};

// A signed URL key is a name in its parent's list of key names: the add
// carries it as "keyName" (the value is never kept), the removal names it in
// the query.
core::Standin SignedUrlKeys(const core::ResourceDescriptor& d) {
  core::Standin standin{.routes = core::RoutesFor(d, core::DefaultPathOf("ComputeBasePath"))};
  for (auto& route : standin.routes) {
    if (!route.list_verbs.empty()) route.put_keeps.push_back(kKeyNames);
    for (auto& verb : route.list_verbs) {
      if (verb.verb == "/addSignedUrlKey") verb.element = "keyName";
      if (verb.verb == "/deleteSignedUrlKey") verb.query = "keyName";
    }
  }
  return standin;
}
const core::StandinRegistration kBucketKey{"zentara_compute_backend_bucket_signed_url_key",
                                           [] { return SignedUrlKeys(kComputeBackendBucketSignedUrlKey); }};
const core::StandinRegistration kServiceKey{"zentara_compute_backend_service_signed_url_key",
                                            [] { return SignedUrlKeys(kComputeBackendServiceSignedUrlKey); }};

// A probe may wait no longer than the interval between probes.
core::Standin HealthChecks(const core::ResourceDescriptor& d) {
  core::Standin standin{.routes = core::RoutesFor(d, core::DefaultPathOf("ComputeBasePath"))};
  for (auto& route : standin.routes) {
    route.bounds.push_back({.member = "timeoutSec",
                            .at_most = "checkIntervalSec",
                            .message = "Invalid value for field 'resource.timeoutSec': TimeoutSec should be less than "
                                       "or equal to checkIntervalSec."});
  }
  return standin;
}
const core::StandinRegistration kHealthCheck{"zentara_compute_health_check",
                                             [] { return HealthChecks(kComputeHealthCheck); }};
const core::StandinRegistration kRegionHealthCheck{"zentara_compute_region_health_check",
                                                   [] { return HealthChecks(kComputeRegionHealthCheck); }};
const core::StandinRegistration kHttpHealthCheck{"zentara_compute_http_health_check",
                                                 [] { return HealthChecks(kComputeHttpHealthCheck); }};
const core::StandinRegistration kHttpsHealthCheck{"zentara_compute_https_health_check",
                                                  [] { return HealthChecks(kComputeHttpsHealthCheck); }};

}  // namespace
}  // namespace provider::lb_backends
