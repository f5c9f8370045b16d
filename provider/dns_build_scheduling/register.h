// The registration of the group's resource types with the provider's
// registry, called from provider/groups/provider_groups.cpp.
#pragma once

#include "platform/error.h"

namespace provider::core {
class Registry;
}

namespace provider::dns_build_scheduling {

// Adds the DNS managed zone and policy descriptors and the record set's
// builder.
platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::dns_build_scheduling
