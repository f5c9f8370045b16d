// The resource type zentara_quonda_instance: a Quonda instance (its
// configuration, display name, node count and labels). A generated type
// whose create and update wrap the instance in a request of their own
// ({"instance", "instanceId"} and {"instance", "fieldMask"}), with a name
// generated when none is given and the id taken from the service's full
// name.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kQuondaInstance;

}  // namespace provider::databases
