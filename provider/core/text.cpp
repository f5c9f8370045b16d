/*
 * Text helpers for UTF-8 strings, JSON members and field values. Both case mappers run through
 * MapRunes, which decodes one sequence at a time with DecodeRune and maps it; trimSpace uses the
 * same decoder from each end of the text. Functions that return string views point into the
 * caller's text, which must outlive the result. The only state kept between calls is the locale
 * that Utf8Locale makes on first use.
 */
#include "provider/core/text.h"

#include "platform/utf8.h"
#include "platform/vz/hash.h"

#include <locale.h>
#include <wctype.h>
#include <zlib.h>

#include <climits>
#include <cstdint>

namespace provider::core {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t DecodeRune(std::string_view s, size_t i, char32_t& r) {
  auto [cp, len] = platform::DecodeUtf8Rune(s, i);
  // r is left unset here, so callers must test the length before they read it.
  if (cp < 0) return 0;
  r = static_cast<char32_t>(cp);
  return static_cast<size_t>(len);
}

// A UTF-8 character-type locale for the wide case mappings, made once.
locale_t Utf8Locale() {
  // Built once, on first use, and never freed. It stays null when the system offers neither
  // locale, and MapRunes then leaves non-ASCII characters unchanged.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

template <class AsciiMap, class WideMap>
std::string MapRunes(std::string_view s, AsciiMap ascii, WideMap wide) {
  std::string out;
  out.reserve(s.size());
  locale_t loc = Utf8Locale();
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0) {
      // An invalid byte is copied alone and the scan moves on by one, so a valid sequence right
      // after it is still mapped.
      out += s[i++];
      continue;
    }
    if (r < 0x80) {
      out += static_cast<char>(ascii(static_cast<char>(r)));
    } else if (loc) {
      platform::AppendUtf8Rune(out, static_cast<uint32_t>(wide(static_cast<wint_t>(r), loc)));
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

std::string toUpperUnicode(std::string_view s) {
  return MapRunes(
      s, [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; },
      [](wint_t r, locale_t l) { return towupper_l(r, l); });
}

std::string toLowerUnicode(std::string_view s) {
  return MapRunes(
      s, [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; },
      [](wint_t r, locale_t l) { return towlower_l(r, l); });
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    char32_t r;
    size_t n = DecodeRune(s, b, r);
    if (n == 0 || !IsSpaceRune(r)) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last sequence.
    size_t st = e - 1;
    while (st > b && (static_cast<unsigned char>(s[st]) & 0xC0) == 0x80 && e - st < 4) --st;
    char32_t r;
    size_t n = DecodeRune(s, st, r);
    // The decoded sequence must end exactly at e: for a space followed by a stray 0x80, st lands
    // on the space, n is 1, and the stray byte stays.
    if (n == 0 || st + n != e || !IsSpaceRune(r)) break;
    e = st;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> splitText(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t p = s.find(sep);
    // With no separator left, p is npos and substr takes the whole rest, so "a," split at a comma
    // gives "a" and "", and empty text gives one empty piece.
    parts.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return parts;
    s.remove_prefix(p + 1);
  }
}

std::string_view lastPathSegment(std::string_view s) {
  size_t p = s.rfind('/');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

std::string memberText(const nlohmann::json& obj, std::string_view key) {
  // find() gives end() on anything but an object.
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string valueText(const platform::vz::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return platform::ToString(v);
}

std::string lowerCamel(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  bool upper = false;
  for (char c : key) {
    // An underscore is dropped and only marks the next character: "a__b" gives "aB" and "_a" gives
    // "A".
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

int hashString(std::string_view s) { return platform::vz::HashString(s); }

}  // namespace provider::core
