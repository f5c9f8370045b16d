/*
 * Turns healthcare API answers into state, fills a store's fields on import and writes schemas as
 * normalized JSON text. A read goes through decodeHealthcareObject, which takes the short name
 * from the resource data, so an import has to run setHealthcareStoreFromId first to put it there.
 * The schema writer is separate and touches no resource data: writeSchemaValue recurses through
 * the value and appends to one string, so schemas that differ only in spacing or member order give
 * the same text.
 */
#include "provider/messaging_healthcare/healthcare_store.h"

#include <charconv>
#include <cmath>

#include "platform/format.h"
#include "platform/vz/resource_data.h"

namespace provider::messaging_healthcare {

using nlohmann::json;
using platform::Result;

Result<std::optional<json>> decodeHealthcareObject(std::string_view thing, platform::vz::ResourceData& d,
                                                   json response, std::span<const core::MemberCheck> checks) {
  TV_TRY(core::AnswerView answer, core::AnswerView::Of(thing, response));
  // All checks come before the first write to `d`, so an answer refused here or below leaves the
  // resource data as it was.
  TV_TRY_STATUS(answer.Check(checks));
  const json& name = answer.Member("name");
  if (name.is_null()) return platform::Fail(answer.Failure("name", "is missing"));
  if (!name.is_string())
    return platform::Fail(answer.Failure("name", std::string("is ") + std::string(core::KindOf(name)) + ", not a text"));
  (void)d.Set("self_link", name);
  // Has to follow the `self_link` write, since it replaces the full name in the answer with the
  // short one held in `d`.
  response["name"] = d.Get("name");
  return std::optional<json>(std::move(response));
}

// Builds the full dataset name because the URLs use the field as written: p1, l1 and d1 give
// "projects/p1/locations/l1/datasets/d1".
void setHealthcareStoreFromId(platform::vz::ResourceData& d, const core::healthcareDatasetId& dataset,
                              const std::string& name) {
  (void)d.Set("dataset", json(platform::Sprintf("projects/%s/locations/%s/datasets/%s", dataset.Project,
                                                dataset.Location, dataset.Name)));
  (void)d.Set("name", json(name));
}

json flattenHealthcareFlag(const json& v, platform::vz::ResourceData&, const core::Config&) {
  return v.is_null() ? json(false) : v;
}

namespace {

void writeSchemaString(const std::string& s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and pass for control
    // characters below; they are copied unchanged.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
      continue;
    }
    // U+2028 and U+2029, which some readers take as line ends.
    if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes; the loop's own step passes the first.
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  out += '"';
}

// The shortest digits that read back as `f`, laid out plainly or with an
// exponent ("1e+21", "1.5e-7").
void writeSchemaNumber(double f, std::string& out) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string sci(buf, ec == std::errc() ? end : buf);
  const double a = std::fabs(f);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // One exponent digit where there is one: "e-07" is "e-7".
    const size_t n = sci.size();
    // Only negative exponents can need this: on this branch a positive one is at least 21 and has
    // two digits already.
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    out += sci;
    return;
  }
  std::string digits;
  size_t at = 0;
  if (sci[at] == '-') {
    out += '-';
    ++at;
  }
  // From here the number is its bare digits and a power of ten: 12.5 is "1.25e+01", so `digits` is
  // "125" and `exp` is 1.
  const size_t e = sci.find('e');
  for (size_t i = at; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = 0;
  const char* first = sci.data() + e + 1;
  // from_chars accepts a minus sign but no plus.
  if (*first == '+') ++first;
  std::from_chars(first, sci.data() + sci.size(), exp);
  const int n = static_cast<int>(digits.size());
  // No fraction remains: 1500 has digits "15" and exponent 3, so two zeros follow. Zero also ends
  // here, as "0".
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    // The point falls inside the digits: "125" with exponent 1 gives "12.5".
    out += digits.substr(0, static_cast<size_t>(exp) + 1);
    out += '.';
    out += digits.substr(static_cast<size_t>(exp) + 1);
  } else {
    out += "0.";
    // 0.00025 has digits "25" and exponent -4, so three zeros go between the point and the digits.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
}

void writeSchemaValue(const json& v, std::string& out) {
  switch (v.type()) {
    case json::value_t::object: {
      // The members are held in key order.
      out += '{';
      bool first = true;
      for (const auto& [k, member] : v.items()) {
        if (!first) out += ',';
        first = false;
        writeSchemaString(k, out);
        out += ':';
        writeSchemaValue(member, out);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        writeSchemaValue(v[i], out);
      }
      out += ']';
      return;
    }
    case json::value_t::string: writeSchemaString(v.get_ref<const std::string&>(), out); return;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_integer:
      // Integers pass through double too, so 1 and 1.0 both give "1"; beyond 2^53 neighbours can
      // merge, as 9007199254740993 gives 9007199254740992.
      writeSchemaNumber(static_cast<double>(v.get<std::int64_t>()), out);
      return;
    case json::value_t::number_unsigned:
      writeSchemaNumber(static_cast<double>(v.get<std::uint64_t>()), out);
      return;
    case json::value_t::number_float: writeSchemaNumber(v.get<double>(), out); return;
    default: out += "null"; return;
  }
}

}  // namespace

std::string writeHealthcareSchemaJson(const json& v) {
  std::string out;
  writeSchemaValue(v, out);
  return out;
}

}  // namespace provider::messaging_healthcare
