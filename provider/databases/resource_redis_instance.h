// The resource type zentara_redis_instance: a managed redis instance (size,
// tier, placement, network attachment, redis settings). A generated type: the
// create sends the instance's full name and takes the name back from the
// finished operation; an update sends a mask of the changed fields.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kRedisInstance;

}  // namespace provider::databases
