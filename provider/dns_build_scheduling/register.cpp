// The DNS, build and scheduling group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::dns_build_scheduling {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::dns_build_scheduling
