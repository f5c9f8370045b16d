// Lexical "/"-path helpers on top of platform/fs: a joining that cleans its
// result, and the test for a cleaned path that climbs above its start.
#pragma once

#include <string>
#include <string_view>

namespace packagetool::pathutil {

// Joins a and b with "/" and cleans the result; "" when both are empty, the
// other one cleaned when one is.
std::string Join(std::string_view a, std::string_view b);
// True when the cleaned path is ".." or begins with "../".
bool EscapesUp(std::string_view cleaned);
// A package directory given as a symbolic link stands for the directory the
// link leads to: that directory's path (absolute) when path is a link, else
// path itself. Copies and comparisons, which never follow links, start there.
std::string FollowRoot(const std::string& path);

}  // namespace packagetool::pathutil
