// Pattern texts shared by the core's validators, parsers and start-up values.
#pragma once

#include <string_view>

// A project id: an optional domain prefix (dot-terminated labels, then a label
// that begins with a letter, then ":"), then 1 to 19 digits or 1 to 63
// lower-case letters, digits and hyphens that begin and end with a letter or
// digit. No capturing group.
#define TV_PROJECT_ID_PATTERN                                                  \
  "(?:(?:[-a-z0-9]{1,63}\\.)*(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?):)?(?:[0-9]{" \
  "1,19}|(?:[a-z0-9](?:[-a-z0-9]{0,61}[a-z0-9])?))"

namespace provider::core {

inline constexpr std::string_view ProjectIDPattern = TV_PROJECT_ID_PATTERN;
// The project id as the whole value.
inline constexpr std::string_view ProjectIDRegex = "^" TV_PROJECT_ID_PATTERN "$";
// The project id as one capturing group.
inline constexpr std::string_view ProjectRegex = "(" TV_PROJECT_ID_PATTERN ")";
// An image or family name.
inline constexpr std::string_view ImageNamePattern = "[-_a-zA-Z0-9]*";

}  // namespace provider::core
