// The game server config: the fleet specs and scaling configs that the
// service hands to the game-server orchestrator on a deployment's clusters.
// A config never changes after its creation: every field makes a new one.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kGameServicesGameServerConfig;

}  // namespace provider::messaging_healthcare
