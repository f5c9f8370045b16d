// Lexical path operations on "/"-separated paths: clean, join, base and
// dir. They never consult the file system. Cleaning collapses repeated "/",
// drops "." elements, resolves ".." against the element before it (and drops
// it at the root), removes a trailing "/" and turns an empty path into ".".
#pragma once

#include <string>
#include <string_view>

namespace packagetool::pathutil {

std::string Clean(std::string_view path);
// Joins the non-empty elements with "/" and cleans the result ("" when all
// are empty).
std::string Join(std::string_view a, std::string_view b);
// The last element ("." for an empty path, "/" for the root).
std::string Base(std::string_view path);
// Everything but the last element, cleaned.
std::string Dir(std::string_view path);
bool IsAbs(std::string_view path);
// True when the cleaned path is ".." or begins with "../".
bool EscapesUp(std::string_view cleaned);

}  // namespace packagetool::pathutil
