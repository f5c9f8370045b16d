// The registration of the logging and monitoring group's resource types,
// listed in provider/groups/provider_groups.cpp.
#pragma once

#include "platform/error.h"
#include "provider/core/provider_tables.h"

namespace provider::observability {

platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::observability
