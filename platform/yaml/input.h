// What reaches the parsing library: every text goes through CheckInput
// first. Internal to platform/yaml.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {

// Checks that text is a YAML stream the parser can be given: at most
// kMaxStreamBytes (yaml.h); UTF-16 and UTF-32 (told by their byte-order mark, or by the
// zero bytes around a first ASCII character) are decoded into `decoded`; the
// UTF-8 text must be valid and hold only printable characters (tab, line
// feed and carriage return are the only C0 controls). Returns the text to
// parse: `text` itself, or `decoded`. Errors name the place:
// "NAME: yaml: line L, column C: invalid UTF-8 byte 0x82".
Result<std::string_view> CheckInput(std::string_view text, const std::string& name, std::string& decoded);

// Appends code point `c` to `out` as UTF-8.
void AppendUTF8(char32_t c, std::string& out);

}  // namespace platform::yaml
