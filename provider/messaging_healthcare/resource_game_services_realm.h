// The game services realm: a group of game server clusters under one time
// zone, in which the service evaluates every realm-specific policy.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kGameServicesRealm;

}  // namespace provider::messaging_healthcare
