// Resolution of scalars to typed values.
//
// Documents use the YAML 1.1 rules: y, yes, on, n, no, off, true and false in
// lower case, capitalised or upper case are booleans; integers may be
// written in binary (0b), octal (leading 0), decimal or hex (0x), with "_"
// between digits. The YAML 1.2 core rules know only true and false, and
// 0o for octal. Both read null, ~ and the empty scalar as null, and .inf and
// .nan as floats. Integers that fit in 64 bits stay integers.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::yaml {

class Node;

enum class Schema { kYAML11, kCore };

enum class ScalarType { kNull, kBool, kInt, kUint, kFloat, kString };

struct ScalarValue {
  ScalarType type = ScalarType::kString;
  bool b = false;
  std::int64_t i = 0;   // kInt
  std::uint64_t u = 0;  // kUint: above the signed range
  double f = 0;         // kFloat
};

// What a plain scalar with this text means.
ScalarValue ResolvePlain(std::string_view text, Schema schema);

// Whether a plain scalar with this text (and no tag) is null, under either
// schema: ResolvePlain(text, schema).type == ScalarType::kNull.
bool IsPlainNull(std::string_view text);

// What a scalar node means: quoted and block scalars are text; a standard tag
// (!!str, !!int, !!float, !!bool, !!null) decides the type (a text that does
// not fit the tag resolves as a plain scalar would); other tags do not
// change the resolution.
ScalarValue Resolve(const Node& scalar, Schema schema);
// The same from a scalar's parts: its text, whether its style makes it text
// (quoted or block), and its tag as written.
ScalarValue ResolveScalar(std::string_view text, bool text_style, std::string_view tag, Schema schema);

// True when a plain scalar with this text would read as something other than
// text under either schema, so that text must be quoted.
bool NeedsQuotesAsText(std::string_view text);
// NeedsQuotesAsText of a text that a plain scalar reads as under YAML 1.1
// (what is left is what the core schema reads otherwise).
bool NeedsQuotesAsYAML11Text(std::string_view text);

}  // namespace platform::yaml
