// JSON text from outside the program (API answers, configuration and state
// files, traffic dumps) read with a bound on its nesting, the one the YAML
// readers keep: a value nested deeper than kMaxJSONDepth arrays and objects
// is refused before it is parsed, so nothing that later walks, copies or
// compares the value can run out of stack.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform {

inline constexpr int kMaxJSONDepth = 1000;

// The nesting of the deepest array or object of a JSON text (texts inside
// strings do not count), counted up to limit + 1 only.
int JSONDepth(std::string_view text, int limit = kMaxJSONDepth);

// Parses a JSON text (a UTF-8 byte-order mark before it is skipped). Errors:
// "JSON text nested more than 1000 levels deep", "invalid JSON text" (never
// quoting the text, which may hold a secret).
Result<nlohmann::json> ParseJSON(std::string_view text);

}  // namespace platform
