// The load-balancer backends group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/lb_backends/resource_compute_backend_bucket.h"
#include "provider/lb_backends/resource_compute_backend_bucket_signed_url_key.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_backends/resource_compute_health_check.h"
#include "provider/lb_backends/resource_compute_http_health_check.h"
#include "provider/lb_backends/resource_compute_region_backend_service.h"

namespace provider::lb_backends {

// Hands the group's descriptors to the registry one at a time, passing on the first failure
// instead of going through the rest of the list. A new resource type of this group needs its own
// line here as well as its header above.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kComputeBackendService));
  TV_TRY_STATUS(registry.AddGenerated(kComputeHealthCheck));
  TV_TRY_STATUS(registry.AddGenerated(kComputeBackendBucket));
  TV_TRY_STATUS(registry.AddGenerated(kComputeBackendBucketSignedUrlKey));
  // This descriptor is declared in the backend bucket key's header, since both key types share one
  // description there.
  TV_TRY_STATUS(registry.AddGenerated(kComputeBackendServiceSignedUrlKey));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionHealthCheck));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionBackendService));
  TV_TRY_STATUS(registry.AddGenerated(kComputeHttpHealthCheck));
  TV_TRY_STATUS(registry.AddGenerated(kComputeHttpsHealthCheck));
  return platform::Ok();
}

}  // namespace provider::lb_backends
