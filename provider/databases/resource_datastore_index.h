// The resource type zentara_datastore_index: one composite index of the
// datastore service (a kind, an ancestor policy, ordered properties). A
// generated, create-only type whose id ends with the index id that the
// finished create operation gives.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kDatastoreIndex;

}  // namespace provider::databases
