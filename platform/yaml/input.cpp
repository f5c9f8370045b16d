// The input guard. The parsing library expects valid UTF-8 and mishandles
// some bytes that are not (a directive name of one invalid byte makes its
// scanner loop for ever; a plain scalar starting with one reads as null and
// ends the document), and a NUL ends its input: such texts never reach it.
#include "platform/yaml/input.h"

#include "platform/yaml/events.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform::yaml {
namespace {

// Line and column (from 1, in characters) of a byte offset of UTF-8 text.
std::pair<int, int> Place(std::string_view text, std::size_t offset) {
  int line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  int column = 1;
  for (std::size_t i = start; i < offset && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++column;
  return {line, column};
}

Error At(const std::string& name, std::string_view text, std::size_t offset, std::string_view message) {
  auto [line, column] = Place(text, offset);
  return SyntaxError(name, line, column, message);
}

// InputPrintable characters of a YAML stream: tab, line feed, carriage return,
// U+0020..U+007E, U+0085, U+00A0..U+D7FF, U+E000..U+FFFD, U+10000 and above.
bool InputPrintable(char32_t c) {
  if (c < 0x80) return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7f);
  if (c < 0xa0) return c == 0x85;
  return c != 0xfffe && c != 0xffff;
}

enum class Encoding { kUTF8, kUTF16LE, kUTF16BE, kUTF32LE, kUTF32BE };

// The encoding of a stream, as YAML tells it from its first bytes.
Encoding Detect(std::string_view t, std::size_t& bom) {
  auto b = [&](std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : -1; };
  bom = 0;
  if (b(0) == 0 && b(1) == 0 && b(2) == 0xfe && b(3) == 0xff) return bom = 4, Encoding::kUTF32BE;
  if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) > 0) return Encoding::kUTF32BE;
  if (b(0) == 0xff && b(1) == 0xfe && b(2) == 0 && b(3) == 0) return bom = 4, Encoding::kUTF32LE;
  if (b(0) > 0 && b(0) < 0x80 && b(1) == 0 && b(2) == 0 && b(3) == 0) return Encoding::kUTF32LE;
  if (b(0) == 0xfe && b(1) == 0xff) return bom = 2, Encoding::kUTF16BE;
  if (b(0) == 0 && b(1) > 0 && b(1) < 0x80) return Encoding::kUTF16BE;
  if (b(0) == 0xff && b(1) == 0xfe) return bom = 2, Encoding::kUTF16LE;
  if (b(0) > 0 && b(0) < 0x80 && b(1) == 0) return Encoding::kUTF16LE;
  return Encoding::kUTF8;
}

// UTF-16 or UTF-32 text to UTF-8 (without the byte-order mark).
Status Decode(std::string_view t, Encoding enc, std::size_t bom, const std::string& name, std::string& out) {
  const std::size_t unit = enc == Encoding::kUTF16LE || enc == Encoding::kUTF16BE ? 2 : 4;
  const bool big = enc == Encoding::kUTF16BE || enc == Encoding::kUTF32BE;
  out.clear();
  out.reserve(t.size() / unit * 2);
  auto fail = [&](std::string_view what) {
    return Fail(At(name, out, out.size(), Sprintf("invalid %s", what)));
  };
  auto read = [&](std::size_t i) -> char32_t {
    char32_t v = 0;
    for (std::size_t k = 0; k < unit; ++k)
      v = v << 8 | static_cast<unsigned char>(t[big ? i + k : i + unit - 1 - k]);
    return v;
  };
  std::size_t i = bom;
  for (; i + unit <= t.size(); i += unit) {
    char32_t c = read(i);
    if (unit == 2 && c >= 0xd800 && c < 0xdc00) {
      if (i + 2 * unit > t.size()) return fail("UTF-16 (unpaired surrogate)");
      char32_t low = read(i + unit);
      if (low < 0xdc00 || low >= 0xe000) return fail("UTF-16 (unpaired surrogate)");
      c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
      i += unit;
    } else if (unit == 2 && c >= 0xdc00 && c < 0xe000) {
      return fail("UTF-16 (unpaired surrogate)");
    } else if (unit == 4 && (c > 0x10ffff || (c >= 0xd800 && c < 0xe000))) {
      return fail(Sprintf("UTF-32 (code point 0x%X)", static_cast<std::uint32_t>(c)));
    }
    if (!InputPrintable(c)) return Fail(At(name, out, out.size(), Sprintf("character U+%04X is not allowed", static_cast<std::uint32_t>(c))));
    AppendUTF8(c, out);
  }
  if (i != t.size()) return fail(unit == 2 ? "UTF-16 (odd number of bytes)" : "UTF-32 (length not a multiple of 4)");
  return Ok();
}

// Checks UTF-8 text; returns the offset of the first fault (npos for none)
// and what it is.
std::size_t FirstFault(std::string_view t, std::string& what) {
  const auto* s = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
#ifdef __SSE2__
    // Sixteen bytes at a time while they are printable ASCII or line feeds.
    const __m128i space = _mm_set1_epi8(0x1f), del = _mm_set1_epi8(0x7f), lf = _mm_set1_epi8('\n');
    while (i + 16 <= n) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i ok = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(b, del), _mm_cmpgt_epi8(b, space)), _mm_cmpeq_epi8(b, lf));
      if (_mm_movemask_epi8(ok) != 0xffff) break;
      i += 16;
    }
    if (i >= n) break;
#endif
    unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7f) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c == '\n' || c == '\t') {
        ++i;
        continue;
      }
      if (c == '\r') {
        // Line ends are LF or CR LF: a carriage return alone (a line break
        // to YAML, to nothing else here) is refused.
        if (i + 1 < n && s[i + 1] == '\n') {
          i += 2;
          continue;
        }
        what = "carriage return without a line feed";
        return i;
      }
      what = Sprintf("character U+%04X is not allowed", static_cast<unsigned>(c));
      return i;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xc2 && c < 0xe0) {
      len = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c < 0xf0) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c < 0xf5) {
      len = 4;
      cp = c & 0x07;
    } else {
      what = Sprintf("invalid UTF-8 byte 0x%02x", static_cast<unsigned>(c));
      return i;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= n || (s[i + k] & 0xc0) != 0x80) {
        what = Sprintf("invalid UTF-8 byte 0x%02x", static_cast<unsigned>(c));
        return i;
      }
      cp = cp << 6 | (s[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and code points above U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp < 0xe000)) {
      what = Sprintf("invalid UTF-8 byte 0x%02x", static_cast<unsigned>(c));
      return i;
    }
    if (!InputPrintable(cp)) {
      what = Sprintf("character U+%04X is not allowed", static_cast<std::uint32_t>(cp));
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

Result<std::string_view> CheckInput(std::string_view text, const std::string& name, std::string& decoded) {
  if (static_cast<std::int64_t>(text.size()) > kMaxStreamBytes) {
    std::string msg = Sprintf("yaml: input is larger than %d bytes", kMaxStreamBytes);
    return Fail(name.empty() ? msg : name + ": " + msg);
  }
  std::size_t bom = 0;
  Encoding enc = Detect(text, bom);
  if (enc != Encoding::kUTF8) {
    TV_TRY_STATUS(Decode(text, enc, bom, name, decoded));
    text = decoded;
  }
  std::string what;
  if (std::size_t at = FirstFault(text, what); at != std::string_view::npos) return Fail(At(name, text, at, what));
  return text;
}

void AppendUTF8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

}  // namespace platform::yaml
