// The data analytics group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::analytics {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::analytics
