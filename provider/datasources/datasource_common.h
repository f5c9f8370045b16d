// What the data sources share: the clock of the run and the time-stamp id of
// the data sources whose every read yields a new id.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "provider/core/config.h"
#include "provider/core/text.h"

namespace provider::datasources {

// The clock the provider's client measures on (the system clock without one).
platform::Clock& runClock(const core::Config& config);

// The time in UTC as "2024-01-02 03:04:05.5 +0000 UTC": up to nine fractional
// digits, trailing zeros and a bare point dropped.
std::string timeStampId(platform::TimePoint now);

// The text member of an API object ("" when it is absent or not a text).
using core::memberText;

}  // namespace provider::datasources
