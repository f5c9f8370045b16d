// The global load-balancer front ends group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::lb_global {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::lb_global
