// The load-balancer backends group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/lb_backends/resource_compute_backend_service.h"

namespace provider::lb_backends {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kComputeBackendService));
  return platform::Ok();
}

}  // namespace provider::lb_backends
