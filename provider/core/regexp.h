// Compiled patterns shared by the provider. Patterns are compiled once: fixed
// ones at start-up, patterns made from a resource type or listed by a resource
// (id forms, reference forms) the first time they are used, then kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace provider::core {

// The compiled form of pattern, or null when it does not compile. Safe from
// any thread; the result lives until the process ends.
const re2::RE2* cachedRegexp(std::string_view pattern);

// Compiles a fixed pattern of the program; a pattern that does not compile is
// an internal error that ends the process.
const re2::RE2& mustCompile(std::string_view pattern);

// True when pattern finds a match anywhere in text.
bool regexpFind(const re2::RE2& re, std::string_view text);

// The first match of re in text: the whole match and every group, in order
// (an unmatched group is empty). Empty when there is no match.
std::vector<std::string> regexpFindSubmatch(const re2::RE2& re, std::string_view text);

}  // namespace provider::core
