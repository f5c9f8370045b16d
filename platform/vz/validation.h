// Ready-made validate functions of the framework.
#pragma once

#include <string>
#include <vector>

#include "platform/vz/types.h"

namespace platform::vz {

// A text equal to one of `valid` (compared after lower-casing both when
// `ignore_case`): "expected %s to be one of %v, got %s".
SchemaValidateFunc StringInSlice(std::vector<std::string> valid, bool ignore_case);
// A text of min..max bytes: "expected length of %s to be in the range (%d - %d), got %s".
SchemaValidateFunc StringLenBetween(int min, int max);
// Integers: "expected %s to be in the range (%d - %d), got %d",
// "expected %s to be at least (%d), got %d", "expected %s to be at most (%d), got %d".
SchemaValidateFunc IntBetween(std::int64_t min, std::int64_t max);
SchemaValidateFunc IntAtLeast(std::int64_t min);
SchemaValidateFunc IntAtMost(std::int64_t max);
// A CIDR network in canonical form whose prefix length is min..max.
SchemaValidateFunc CIDRNetwork(int min, int max);
// A text holding valid JSON: "%q contains an invalid JSON: %s".
SchemaValidateFunc ValidateJsonString();

}  // namespace platform::vz
