/*
 * Holds the parts of record decoding that do not depend on the field type: naming a JSON value's
 * kind, wording a mismatch and reading 64-bit integers.
 */
#include "platform/rest/record.h"

#include <charconv>

namespace platform::rest::recorddetail {

std::string KindOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "list";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "number";
    default: return "null";
  }
}

platform::Error WrongKind(const std::string& path, const char* want, const nlohmann::json& got) {
  return platform::Errorf("cannot decode %s: want %s, got %s", path.empty() ? std::string("value") : path,
                          std::string(want), KindOf(got));
}

platform::Status DecodeInt(const nlohmann::json& v, const std::string& path, std::int64_t& out) {
  // is_number_integer is true for unsigned values as well, so those are kept for the range check
  // below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return platform::Ok();
  }
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // 9223372036854775808 is one too many and would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return platform::Fail(WrongKind(path, "64-bit integer", v));
    out = static_cast<std::int64_t>(u);
    return platform::Ok();
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    // from_chars stops at the first character that does not fit, so the end is checked too: "12"
    // is accepted, "12x" and "+12" are not. After "12x" `out` already holds 12, so callers may use
    // it only on success.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return platform::Ok();
  }
  return platform::Fail(WrongKind(path, "integer", v));
}

}  // namespace platform::rest::recorddetail
