// UTF-8 code points: the one decoder and encoder of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Decodes the UTF-8 sequence at s[i]: the code point and its length in bytes,
// or -1 and 1 for an invalid, overlong, surrogate or truncated sequence.
std::pair<int32_t, int> DecodeUtf8Rune(std::string_view s, std::size_t i);

// Appends the UTF-8 encoding of the code point c.
void AppendUtf8Rune(std::string& out, uint32_t c);

}  // namespace platform
