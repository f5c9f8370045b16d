// The instances group's resource types. The instance itself is registered
// with its operations; until then the group registers nothing.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::instances {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::instances
