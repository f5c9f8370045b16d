// Small text helpers shared by the core's validators, suppressors and parsers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/types.h"

namespace provider::core {

// Upper- and lower-case by the Unicode simple case mappings (UTF-8 in, UTF-8
// out; bytes that are not valid UTF-8 are kept as they are).
std::string toUpperUnicode(std::string_view s);
std::string toLowerUnicode(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// The pieces of s between the separators (Go's strings.Split; one piece when
// there is no separator).
std::vector<std::string_view> splitText(std::string_view s, char sep);

// The text after the last "/", or the whole text when it has none.
std::string_view lastPathSegment(std::string_view s);

// The text member of an API object ("" when it is absent or not a text, or
// when obj is not an object).
std::string memberText(const nlohmann::json& obj, std::string_view key);

// The text of a field value: a string as it is, null as the empty text, any
// other value as it prints with %v.
std::string valueText(const platform::vz::Value& v);

// A snake-case key in lower camel case, the form of an API member
// ("can_ip_forward" -> "canIpForward").
std::string lowerCamel(std::string_view key);

// The texts one after the other.
std::string concat(std::initializer_list<std::string_view> parts);

// The framework's text hash: CRC-32 (IEEE) of the bytes (set codes read it
// back unsigned).
int hashString(std::string_view s);

}  // namespace provider::core
