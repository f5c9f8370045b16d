// JSON text from outside the program (API answers, configuration and state
// files, traffic dumps) read with a bound on its nesting, the one the YAML
// readers keep: a value nested deeper than kMaxJSONDepth arrays and objects
// is refused before it is parsed, so nothing that later walks, copies or
// compares the value can run out of stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform {

inline constexpr int kMaxJSONDepth = 1000;

// The nesting of the deepest array or object of a JSON text (texts inside
// strings do not count), counted up to limit + 1 only.
int JSONDepth(std::string_view text, int limit = kMaxJSONDepth);

// The 64-bit integer of a JSON number read as a double, its fraction
// dropped, or none when no 64-bit integer holds it: NaN, the infinities,
// 2^63 and above, and -2^63 and below. -2^63 itself is refused as a double:
// an integer text from -2^63-1 down to about -2^63-1024 is read as that
// double, while the integer -2^63 is read as an integer, never as a double.
// The one conversion of a double to a 64-bit integer in the program.
std::optional<std::int64_t> Int64OfDouble(double d);

// Parses a JSON text (a UTF-8 byte-order mark before it is skipped). Errors:
// "JSON text nested more than 1000 levels deep", "invalid JSON text" (never
// quoting the text, which may hold a secret).
Result<nlohmann::json> ParseJSON(std::string_view text);

}  // namespace platform
