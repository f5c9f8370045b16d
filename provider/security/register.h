// The registration of the security and identity group's resource types,
// listed in provider/groups/provider_groups.cpp.
#pragma once

#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::security {

platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::security
