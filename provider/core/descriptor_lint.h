// Checks of a resource descriptor that the compiler cannot make: every
// template expands, import patterns compile and name fields, mask rows and
// groups name fields, flags agree, a type without an update has only
// fields that force a new object, and a field that changes in place is sent
// by one of the type's update forms (or its row says why not). The lint
// test runs it over every registered descriptor; the field flags' own bits
// are checked when this unit compiles.
#pragma once

#include <string>
#include <vector>

#include "provider/core/resource_descriptor.h"

namespace provider::core {

// The problems found, each a sentence naming the type and the part; empty
// when the descriptor is sound.
std::vector<std::string> LintDescriptor(const ResourceDescriptor& desc);

}  // namespace provider::core
