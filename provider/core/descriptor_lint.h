// Checks of a resource descriptor that the compiler cannot make: every
// template expands, import patterns compile and name fields, mask rows and
// groups name fields, flags agree. The lint test runs it over every
// registered descriptor.
#pragma once

#include <string>
#include <vector>

#include "provider/core/resource_descriptor.h"

namespace provider::core {

// The problems found, each a sentence naming the type and the part; empty
// when the descriptor is sound.
std::vector<std::string> LintDescriptor(const ResourceDescriptor& desc);

}  // namespace provider::core
