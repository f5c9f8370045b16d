#include "platform/json.h"

#include <cmath>

namespace platform {

int JSONDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::optional<std::int64_t> Int64OfDouble(double d) {
  // The doubles strictly between -2^63 and 2^63 convert; the bounds are
  // exact powers of two.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d <= -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

Result<nlohmann::json> ParseJSON(std::string_view text) {
  if (JSONDepth(text) > kMaxJSONDepth)
    return Fail(NewError("JSON text nested more than %d levels deep", kMaxJSONDepth));
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // The parser's own message quotes the text it read, which may be a secret.
  if (j.is_discarded()) return Fail(Error("invalid JSON text"));
  return j;
}

}  // namespace platform
