// The logging and monitoring group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::observability {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::observability
