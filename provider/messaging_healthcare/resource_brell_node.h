// The Brell node: one tensor-accelerator node in a zone, re-imaged in place
// for a new framework version and replaced for any other change.
#pragma once

#include <string>

#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kBrellNode;

// A block whose `preemptible` is false equals no block, as the service
// stores it: the flag from nothing to false, and the block count when the
// flag is the same before and after, plan nothing.
bool compareBrellNodeSchedulingConfig(const std::string& key, const std::string& old_value,
                                      const std::string& new_value, const platform::vz::ResourceDataAccess* d);

}  // namespace provider::messaging_healthcare
