// Unique names: the prefix followed by 26 characters, the UTC time to the
// second as 14 digits, 4 digits of the fraction of the second (truncated),
// and a process-wide counter, raised by one under a lock before each use,
// as 8 lower-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform::vz {

inline constexpr std::string_view kUniqueIdPrefix = "varozudaz-";

std::string PrefixedUniqueId(std::string_view prefix, Clock& clock = SystemClock());
std::string UniqueId(Clock& clock = SystemClock());

}  // namespace platform::vz
