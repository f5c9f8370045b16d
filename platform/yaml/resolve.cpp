#include "platform/yaml/resolve.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/yaml/node.h"

namespace platform::yaml {
namespace {

bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  // (The first characters tell most words apart before a comparison of all.)
  for (std::string_view w : words)
    if (s.size() == w.size() && (s.empty() || s[0] == w[0]) && s == w) return true;
  return false;
}

// Digits of the given base with single "_" allowed between them (YAML 1.1).
bool Digits(std::string_view s, int base, bool underscores, std::string& out) {
  if (s.empty()) return false;
  out.clear();
  for (char c : s) {
    if (c == '_' && underscores) continue;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    out.push_back(c);
  }
  return !out.empty();
}

// Sets v from sign and the magnitude's digits; false when out of 64 bits
// (the caller turns it into a float).
bool IntValue(bool negative, const std::string& digits, int base, ScalarValue& v) {
  std::uint64_t mag = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
  if (ec != std::errc() || p != digits.data() + digits.size()) return false;
  if (negative) {
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    v.type = ScalarType::kInt;
    v.i = mag == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
              ? std::numeric_limits<std::int64_t>::min()
              : -static_cast<std::int64_t>(mag);
    return true;
  }
  if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    v.type = ScalarType::kUint;
    v.u = mag;
    return true;
  }
  v.type = ScalarType::kInt;
  v.i = static_cast<std::int64_t>(mag);
  return true;
}

// [-+]? ( \.[0-9]+ | [0-9]+ (\.[0-9]*)? ) ([eE][-+]?[0-9]+)?  ("_" in 1.1)
bool FloatText(std::string_view s, bool underscores, std::string& clean) {
  clean.clear();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) clean.push_back(s[i++]);
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') { digits = true; clean.push_back(c); }
    else if (c == '_' && underscores && digits) continue;
    else if (c == '.' && !dot) { dot = true; clean.push_back(c); }
    else break;
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) clean.push_back(s[i++]);
    bool exp = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) { exp = true; clean.push_back(s[i]); }
    if (!exp) return false;
  }
  return i == s.size();
}

bool ParseDouble(const std::string& clean, double& out) {
  const char* b = clean.data();
  if (!clean.empty() && clean[0] == '+') ++b;
  auto [p, ec] = std::from_chars(b, clean.data() + clean.size(), out);
  return p == clean.data() + clean.size() && (ec == std::errc() || ec == std::errc::result_out_of_range);
}

bool SpecialFloat(std::string_view s, ScalarValue& v) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (OneOf(body, {".inf", ".Inf", ".INF"})) {
    v.type = ScalarType::kFloat;
    v.f = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body.size() == s.size() && OneOf(s, {".nan", ".NaN", ".NAN"})) {
    v.type = ScalarType::kFloat;
    v.f = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Only characters that the numbers below are written with: digits of every
// base, "_", signs, the point, and the letters of the exponent, of the
// prefixes 0x, 0b and 0o and of .inf and .nan. Most texts that start like a
// number but are none ("500m", "--flag") fail here at once.
bool NumberCharacters(std::string_view s) {
  static constexpr auto kAllowed = [] {
    std::array<bool, 256> a{};
    for (unsigned char c : std::string_view("0123456789abcdefABCDEFxXoiInN_+-.")) a[c] = true;
    return a;
  }();
  for (char c : s)
    if (!kAllowed[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool Number(std::string_view s, Schema schema, ScalarValue& v) {
  if (s.empty()) return false;
  char first = s[0];
  if (!(first == '-' || first == '+' || first == '.' || (first >= '0' && first <= '9'))) return false;
  // Up to 18 decimal digits without a leading zero (most numbers): an
  // integer under either schema, which cannot overflow.
  if (first != '0' && s.size() <= 18) {
    std::int64_t n = 0;
    bool digits = true;
    for (char c : s) {
      digits &= c >= '0' && c <= '9';
      n = n * 10 + (c - '0');
    }
    if (digits) {
      v.type = ScalarType::kInt;
      v.i = n;
      return true;
    }
  }
  if (!NumberCharacters(s)) return false;
  if (SpecialFloat(s, v)) return true;
  bool yaml11 = schema == Schema::kYAML11;
  bool neg = false;
  std::string_view body = s;
  if (body[0] == '-' || body[0] == '+') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string digits;
  int base = 0;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X') && (yaml11 || s.size() == body.size()))
    base = Digits(body.substr(2), 16, yaml11, digits) ? 16 : -1;
  else if (yaml11 && body.size() > 2 && body[0] == '0' && (body[1] == 'b' || body[1] == 'B'))
    base = Digits(body.substr(2), 2, true, digits) ? 2 : -1;
  else if (!yaml11 && body.size() > 2 && body[0] == '0' && body[1] == 'o' && s.size() == body.size())
    base = Digits(body.substr(2), 8, false, digits) ? 8 : -1;
  else if (yaml11 && body.size() > 1 && body[0] == '0' && Digits(body.substr(1), 8, true, digits))
    base = 8;
  else if (Digits(body, 10, yaml11, digits) && (yaml11 || body.find('_') == std::string_view::npos))
    base = 10;
  if (base > 0) {
    if (IntValue(neg, digits, base, v)) return true;
    if (base == 10) {
      // Beyond 64 bits: a float, as JSON would read it.
      double d = 0;
      ParseDouble(std::string(neg ? "-" : "") + digits, d);
      v.type = ScalarType::kFloat;
      v.f = d;
      return true;
    }
    return false;
  }
  std::string clean;
  if (FloatText(s, yaml11, clean)) {
    double d = 0;
    if (!ParseDouble(clean, d)) return false;
    v.type = ScalarType::kFloat;
    v.f = d;
    return true;
  }
  return false;
}

bool IsNullText(std::string_view s) { return s.empty() || (s.size() <= 4 && OneOf(s, {"~", "null", "Null", "NULL"})); }

bool BoolText(std::string_view s, Schema schema, bool& b) {
  // The words by length.
  auto is = [&](std::initializer_list<std::string_view> yes, std::initializer_list<std::string_view> no) {
    if (OneOf(s, yes)) b = true;
    else if (OneOf(s, no)) b = false;
    else return false;
    return true;
  };
  switch (s.size()) {
    case 4: return is({"true", "True", "TRUE"}, {});
    case 5: return is({}, {"false", "False", "FALSE"});
    default: break;
  }
  if (schema != Schema::kYAML11) return false;
  switch (s.size()) {
    case 1: return is({"y", "Y"}, {"n", "N"});
    case 2: return is({"on", "On", "ON"}, {"no", "No", "NO"});
    case 3: return is({"yes", "Yes", "YES"}, {"off", "Off", "OFF"});
    default: return false;
  }
}

std::string_view ShortTag(std::string_view tag) {
  if (tag.starts_with("tag:yaml.org,2002:")) return tag.substr(18);
  if (tag.starts_with("!<tag:yaml.org,2002:") && tag.ends_with(">")) return tag.substr(20, tag.size() - 21);
  if (tag.starts_with("!!")) return tag.substr(2);
  return {};
}

// Whether s may be a word for null or a boolean: none is longer than five
// letters, and each begins with one of these.
bool MayBeWord(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() > 5) return false;
  switch (s[0]) {
    case '~': case 'n': case 'N': case 't': case 'T': case 'f': case 'F':
    case 'y': case 'Y': case 'o': case 'O':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsPlainNull(std::string_view s) { return IsNullText(s); }

ScalarValue ResolvePlain(std::string_view s, Schema schema) {
  ScalarValue v;
  if (MayBeWord(s)) {
    if (IsNullText(s)) {
      v.type = ScalarType::kNull;
      return v;
    }
    if (BoolText(s, schema, v.b)) {
      v.type = ScalarType::kBool;
      return v;
    }
  }
  if (Number(s, schema, v)) return v;
  v.type = ScalarType::kString;
  return v;
}

ScalarValue Resolve(const Node& n, Schema schema) {
  return ResolveScalar(n.value(), n.IsText(), n.tag(), schema);
}

ScalarValue ResolveScalar(std::string_view s, bool text_style, std::string_view full_tag, Schema schema) {
  ScalarValue v;
  // Most scalars have no tag.
  if (full_tag.empty()) return text_style ? v : ResolvePlain(s, schema);
  std::string_view tag = ShortTag(full_tag);
  // "!" alone is the non-specific tag: a scalar that carries it is text.
  if (tag == "str" || tag == "binary" || tag == "timestamp" || full_tag == "!") return v;
  if (tag == "null") {
    v.type = ScalarType::kNull;
    return v;
  }
  if (tag == "bool" && BoolText(s, schema, v.b)) {
    v.type = ScalarType::kBool;
    return v;
  }
  if (tag == "int" || tag == "float") {
    ScalarValue r = ResolvePlain(s, schema);
    if (r.type == ScalarType::kInt || r.type == ScalarType::kUint || r.type == ScalarType::kFloat) {
      if (tag == "float" && r.type != ScalarType::kFloat) {
        r.f = r.type == ScalarType::kInt ? static_cast<double>(r.i) : static_cast<double>(r.u);
        r.type = ScalarType::kFloat;
      }
      return r;
    }
  }
  if (text_style) return v;
  return ResolvePlain(s, schema);
}

namespace {

// Whether a text of at most five characters is a word for null or a boolean
// under YAML 1.1 (whose words include those of the core schema).
bool NullOrBoolWord(std::string_view s) {
  switch (s.size()) {
    case 0: return true;
    case 1: return OneOf(s, {"~", "y", "Y", "n", "N"});
    case 2: return OneOf(s, {"on", "On", "ON", "no", "No", "NO"});
    case 3: return OneOf(s, {"yes", "Yes", "YES", "off", "Off", "OFF"});
    case 4: return OneOf(s, {"null", "Null", "NULL", "true", "True", "TRUE"});
    case 5: return OneOf(s, {"false", "False", "FALSE"});
    default: return false;
  }
}

bool NumberStart(char f) { return f == '-' || f == '+' || f == '.' || (f >= '0' && f <= '9'); }

}  // namespace

bool NeedsQuotesAsText(std::string_view text) {
  // Only a word for null or a boolean, or what begins like a number, reads
  // as anything but text; a word begins with none of a number's first
  // characters.
  if (MayBeWord(text)) return NullOrBoolWord(text);
  if (!NumberStart(text[0])) return false;
  return ResolvePlain(text, Schema::kYAML11).type != ScalarType::kString ||
         ResolvePlain(text, Schema::kCore).type != ScalarType::kString;
}

bool NeedsQuotesAsYAML11Text(std::string_view text) {
  // The core schema reads as something else only numbers and the words it
  // shares with YAML 1.1.
  if (MayBeWord(text) || !NumberStart(text[0])) return false;
  return ResolvePlain(text, Schema::kCore).type != ScalarType::kString;
}

}  // namespace platform::yaml
