// The resource type zentara_glimmet_index: one composite index of a
// collection group in a Glimmet database. A generated, create-only type: the
// server names the index, and the operation the create starts carries that
// name, which becomes the id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kGlimmetIndex;

}  // namespace provider::databases
