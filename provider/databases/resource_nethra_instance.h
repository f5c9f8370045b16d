// The resource type zentara_nethra_instance: a Nethra file-share instance in
// a zone (its tier, its file share and capacity, the networks it is
// reachable from, description and labels). A generated type; an update
// sends a mask of the changed fields.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kNethraInstance;

}  // namespace provider::databases
