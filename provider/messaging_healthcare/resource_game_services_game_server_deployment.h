// The game server deployment: the named container of a game's server
// configurations and of its rollout.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kGameServicesGameServerDeployment;

}  // namespace provider::messaging_healthcare
