// The registration of the group's resource types with the provider's
// registry, called from provider/groups/provider_groups.cpp.
#pragma once

#include "platform/error.h"

namespace provider::core {
class Registry;
}

namespace provider::projects {

// Adds the builders of the group's resource types, and the operations of the
// two whose records the provider core writes out.
platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::projects
