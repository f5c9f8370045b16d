// The messaging, healthcare and service-directory group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::messaging_healthcare {

platform::Status RegisterResources(core::Registry& registry) {
  (void)registry;
  return platform::Ok();
}

}  // namespace provider::messaging_healthcare
