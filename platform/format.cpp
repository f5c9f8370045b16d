/*
 * Turns Go-style format strings and type-erased arguments into text. Format reads each directive
 * into an FmtSpec and calls the argument's fn, which leads through FormatValue in the header to
 * the writers here; those for single values build their text and mostly hand it to Pad for the
 * width. A malformed directive or unsuitable verb raises no error: a marker beginning with %! goes
 * into the output instead. The writers append to out, so text already there is kept. The one
 * lasting state is the per-thread name cache in QualifiedName.
 */
#include "platform/format.h"
#include "platform/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform {
namespace fmtdetail {
namespace {

// Width is a minimum: longer text is appended uncut, and the default width of -1 adds nothing. The
// zero flag counts only when the caller passes numeric, and the minus flag wins over it.
void Pad(std::string& out, std::string_view s, const FmtSpec& spec, bool numeric) {
  int n = static_cast<int>(s.size());
  if (spec.width <= n) {
    out.append(s);
    return;
  }
  std::size_t fill = static_cast<std::size_t>(spec.width - n);
  if (spec.minus) {
    out.append(s);
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go between the sign and the digits: "-42" at width 6 becomes "-00042", not "000-42".
    std::size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    out.append(s.substr(0, sign));
    out.append(fill, '0');
    out.append(s.substr(sign));
  } else {
    out.append(fill, ' ');
    out.append(s);
  }
}

std::pair<int32_t, int> DecodeRune(std::string_view s, std::size_t i) { return platform::DecodeUtf8Rune(s, i); }

// Decides which code points AppendQuoted may write as they are. Besides control characters, it
// refuses ones that would be invisible or break a line, such as the soft hyphen, the line and
// paragraph separators and the byte order mark.
bool IsPrintRune(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

const char kHex[] = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, len] = DecodeRune(s, i);
    // A negative code point marks input that does not decode. Just one byte is escaped and
    // decoding resumes at the next, so no byte is lost.
    if (cp < 0) {
      auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      i += 1;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrintRune(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          // Below 0x80 two hex digits are enough: 0x1F becomes \x1f.
          out += "\\x";
          out += kHex[cp >> 4];
          out += kHex[cp & 15];
        } else if (cp < 0x10000) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", cp);
          out += buf;
        } else {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\U%08x", cp);
          out += buf;
        }
    }
    i += len;
  }
  out += '"';
}

// Go's strconv.FormatFloat(v, 'g', -1, 64): the shortest text that reads
// back, with an exponent when the decimal exponent is below -4 or at least
// exp_threshold (6 for %v and %g, as in Go).
std::string ShortestFloat(double v, int exp_threshold) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  // to_chars without a precision gives the shortest digits that read back to the same value, so
  // the code below only has to place the point. For example, 1234567 arrives as "1.234567e+06".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // exp is the power of ten of the first digit. With a threshold of 6, 123456 has exp 5 and stays
  // in fixed notation, while 1000000 has exp 6 and becomes "1e+06".
  if (exp < -4 || exp >= exp_threshold) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return sign + m + eb;
  }
  // Fixed notation.
  std::string s;
  if (exp < 0) {
    // 0.00015 has digits "15" and exp -4, so three zeros come between the point and the digits.
    s = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exp + 1) >= digits.size()) {
    // The digits stop at or before the units place, so zeros fill the rest: 1200 has digits "12"
    // and exp 3, which adds two.
    s = digits + std::string(static_cast<std::size_t>(exp + 1) - digits.size(), '0');
  } else {
    // The point falls inside the digits: 12.5 has digits "125" and exp 1, so it goes after the
    // second one.
    s = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
  }
  return sign + s;
}

// Takes the magnitude and the sign separately, so the lowest signed value needs no special case.
// The sign comes first, then the base prefix, then the digits: -255 under %#x gives "-0xff".
std::string IntText(unsigned long long mag, bool neg, const FmtSpec& spec) {
  int base = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'x': base = 16; break;
    case 'X': base = 16; upper = true; break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    default: break;
  }
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (upper)
    for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Precision is a minimum number of digits: 42 under %.4d becomes "0042".
  if (spec.precision >= 0 && static_cast<int>(digits.size()) < spec.precision)
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  std::string prefix;
  if (spec.sharp) {
    if (base == 16) prefix = upper ? "0X" : "0x";
    // A leading zero is the octal mark, so none is added when the value is 0 or the precision has
    // already supplied one.
    if (base == 8 && digits[0] != '0') prefix = "0";
    if (base == 2) prefix = "0b";
  }
  // With %+v the plus names record fields; numbers keep their plain form.
  bool plus = spec.plus && spec.verb != 'v';
  std::string sign = neg ? "-" : (plus ? "+" : (spec.space ? " " : ""));
  return sign + prefix + digits;
}

void RuneText(std::string& out, long long cp, const FmtSpec& spec) {
  std::string r;
  platform::AppendUtf8Rune(r, static_cast<uint32_t>(cp));
  if (spec.verb == 'q') {
    std::string q;
    // AppendQuoted escapes the double quote but not the single one. Once the outer quotes are
    // swapped the need is reversed, so each of the two characters gets its own case.
    if (r == "'") {
      q = "'\\''";
    } else {
      AppendQuoted(q, r);
      q[0] = '\'';
      q.back() = '\'';
      if (q == "'\\\"'") q = "'\"'";
    }
    Pad(out, q, spec, false);
  } else {
    Pad(out, r, spec, false);
  }
}

}  // namespace

void BadVerb(std::string& out, char verb, std::string_view type, std::string_view value) {
  out += "%!";
  out += verb;
  out += '(';
  out.append(type);
  out += '=';
  out.append(value);
  out += ')';
}

void FormatText(std::string& out, std::string_view s, const FmtSpec& spec) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        std::string q;
        AppendQuoted(q, s);
        Pad(out, q, spec, false);
        return;
      }
      [[fallthrough]];
    case 's': {
      std::string_view t = s;
      if (spec.precision >= 0) {
        // Precision counts runes.
        std::size_t i = 0;
        int n = 0;
        // Moves by whole runes, so a cut never falls inside a character, and a precision beyond
        // the end keeps the full text.
        while (i < t.size() && n < spec.precision) {
          i += static_cast<std::size_t>(DecodeRune(t, i).second);
          ++n;
        }
        t = t.substr(0, i);
      }
      Pad(out, t, spec, false);
      return;
    }
    case 'q': {
      std::string q;
      // %#q prefers a backquoted string, which cannot hold escapes. A backquote, an undecodable
      // byte or an unprintable character other than tab sends the text to the ordinary quoted form
      // below.
      if (spec.sharp && s.find('`') == std::string_view::npos) {
        bool ok = true;
        for (std::size_t i = 0; i < s.size();) {
          auto [cp, len] = DecodeRune(s, i);
          if (cp < 0 || (!IsPrintRune(cp) && cp != '\t')) {
            ok = false;
            break;
          }
          i += static_cast<std::size_t>(len);
        }
        if (ok) {
          q = "`" + std::string(s) + "`";
          Pad(out, q, spec, false);
          return;
        }
      }
      AppendQuoted(q, s);
      Pad(out, q, spec, false);
      return;
    }
    case 'x':
    case 'X': {
      std::string h;
      const char* digits = spec.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (spec.space && i > 0) h += ' ';
        auto b = static_cast<unsigned char>(s[i]);
        // With the space flag each byte has its own prefix: "hi" is "0x68 0x69" under %# x but
        // "0x6869" under %#x.
        if (spec.sharp && (spec.space || i == 0)) h += spec.verb == 'x' ? "0x" : "0X";
        h += digits[b >> 4];
        h += digits[b & 15];
      }
      Pad(out, h, spec, false);
      return;
    }
    default:
      BadVerb(out, spec.verb, "string", s);
  }
}

void FormatInt(std::string& out, long long v, const FmtSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'b': {
      bool neg = v < 0;
      // Negating as unsigned also works for the lowest long long, where -v would overflow.
      unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
      // An explicit precision turns zero padding off: 5 under %08.3d is "005" after five spaces.
      Pad(out, IntText(mag, neg, spec), spec, spec.precision < 0);
      return;
    }
    case 'c':
    case 'q':
      RuneText(out, v, spec);
      return;
    case 'f':
    case 'e':
    case 'g':
    default:
      BadVerb(out, spec.verb, "int", std::to_string(v));
  }
}

void FormatUint(std::string& out, unsigned long long v, const FmtSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'b':
      Pad(out, IntText(v, false, spec), spec, spec.precision < 0);
      return;
    case 'c':
    case 'q':
      RuneText(out, static_cast<long long>(v), spec);
      return;
    default:
      BadVerb(out, spec.verb, "uint", std::to_string(v));
  }
}

void FormatFloat(std::string& out, double v, const FmtSpec& spec) {
  std::string s;
  switch (spec.verb) {
    case 'v':
      s = ShortestFloat(v, 6);
      break;
    case 'g':
    case 'G':
      // Without a precision %g takes the shortest form; with one it falls through to snprintf.
      if (spec.precision < 0) {
        s = ShortestFloat(v, 6);
        break;
      }
      [[fallthrough]];
    case 'e':
    case 'E':
    case 'f':
    case 'F': {
      if (std::isnan(v)) {
        s = "NaN";
        break;
      }
      if (std::isinf(v)) {
        s = v > 0 ? "+Inf" : "-Inf";
        break;
      }
      // The case labels limit the verb to ones that snprintf knows for a double, so it can be
      // copied into the C format. The star takes prec.
      char fmt[8] = {'%', '.', '*', spec.verb, 0};
      int prec = spec.precision >= 0 ? spec.precision : 6;
      // Wide precisions make long texts: size the buffer to the result.
      int len = std::snprintf(nullptr, 0, fmt, prec, v);
      if (len > 0) {
        // The extra byte is for the terminator that snprintf writes; the second resize drops it
        // again.
        s.resize(static_cast<std::size_t>(len) + 1);
        std::snprintf(s.data(), s.size(), fmt, prec, v);
        s.resize(static_cast<std::size_t>(len));
      }
      break;
    }
    default:
      BadVerb(out, spec.verb, "float64", ShortestFloat(v, 6));
      return;
  }
  bool plus = spec.plus && spec.verb != 'v';  // %+v: plus names record fields
  // Infinity already carries its plus, so a sign is added only when there is none.
  if (plus && !s.empty() && s[0] != '-' && s[0] != '+') s = "+" + s;
  else if (spec.space && !s.empty() && s[0] != '-') s = " " + s;
  Pad(out, s, spec, true);
}

void FormatBool(std::string& out, bool v, const FmtSpec& spec) {
  if (spec.verb == 'v' || spec.verb == 't') {
    Pad(out, v ? "true" : "false", spec, false);
    return;
  }
  BadVerb(out, spec.verb, "bool", v ? "true" : "false");
}

void FormatJson(std::string& out, const nlohmann::json& v, const FmtSpec& spec) {
  using nlohmann::json;
  // Nested values recurse with the same spec, so verb and width apply to the scalars inside and
  // not to the container as a whole. Object keys ignore both.
  switch (v.type()) {
    case json::value_t::null:
      if (spec.sharp) out += "interface {}(nil)";
      else Pad(out, "<nil>", spec, false);
      return;
    case json::value_t::boolean:
      FormatBool(out, v.get<bool>(), spec);
      return;
    case json::value_t::number_integer:
      FormatInt(out, v.get<int64_t>(), spec);
      return;
    case json::value_t::number_unsigned:
      FormatUint(out, v.get<uint64_t>(), spec);
      return;
    case json::value_t::number_float:
      FormatFloat(out, v.get<double>(), spec);
      return;
    case json::value_t::string:
      FormatText(out, v.get_ref<const std::string&>(), spec);
      return;
    case json::value_t::array: {
      out += spec.sharp ? "[]interface {}{" : "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += spec.sharp ? ", " : " ";
        first = false;
        FormatJson(out, e, spec);
      }
      out += spec.sharp ? "}" : "]";
      return;
    }
    case json::value_t::object: {
      out += spec.sharp ? "map[string]interface {}{" : "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += spec.sharp ? ", " : " ";
        first = false;
        if (spec.sharp) AppendQuoted(out, it.key());
        else out += it.key();
        out += ':';
        FormatJson(out, it.value(), spec);
      }
      out += spec.sharp ? "}" : "]";
      return;
    }
    case json::value_t::binary:
    case json::value_t::discarded:
      out += "<nil>";
      return;
  }
}

void FormatError(std::string& out, const Error& e, const FmtSpec& spec) {
  FmtSpec s = spec;
  // FormatText has no case for 'w' and would write a bad-verb marker, so the verb is changed
  // first. Others, such as 'q', pass through.
  if (s.verb == 'w' || s.verb == 'v') s.verb = 's';
  if (spec.sharp && spec.verb == 'v') {
    out += "&errors.errorString{s:";
    AppendQuoted(out, e.Message());
    out += "}";
    return;
  }
  FormatText(out, e.Message(), s);
}

void FormatDuration(std::string& out, std::chrono::nanoseconds d, const FmtSpec& spec) {
  // %d prints the plain nanosecond count; any other verb gets the text form, quoted for %q.
  if (spec.verb == 'd') {
    FormatInt(out, d.count(), spec);
    return;
  }
  // Go's time.Duration.String.
  long long n = d.count();
  bool neg = n < 0;
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string s;
  // Takes prec digits off the right of v and returns the text together with the whole part: 1500
  // with prec 3 gives "1.5" and 1.
  auto frac = [](unsigned long long v, int prec) {
    // v has prec decimal digits of fraction; drop trailing zeros.
    std::string digits;
    bool print = false;
    std::string fr;
    for (int i = 0; i < prec; ++i) {
      int digit = static_cast<int>(v % 10);
      print = print || digit != 0;
      if (print) fr.insert(fr.begin(), static_cast<char>('0' + digit));
      v /= 10;
    }
    if (!fr.empty()) fr.insert(fr.begin(), '.');
    return std::make_pair(std::to_string(v) + fr, v);
  };
  if (u < 1000000000ULL) {
    if (u == 0) {
      s = "0s";
    } else if (u < 1000ULL) {
      s = std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      s = frac(u, 3).first + "\xC2\xB5s";
    } else {
      s = frac(u, 6).first + "ms";
    }
  } else {
    // Only the fraction is kept from this text, because the seconds still have to be reduced
    // modulo 60. For 3723.5 seconds fr is ".5", sec 3, min 2 and hr 1, giving "1h2m3.5s".
    auto [secs, whole] = frac(u, 9);
    unsigned long long total = u / 1000000000ULL;
    std::string fr = secs.substr(std::to_string(whole).size());
    unsigned long long sec = total % 60, min = (total / 60) % 60, hr = total / 3600;
    s = std::to_string(sec) + fr + "s";
    if (total >= 60) {
      // Lower units stay even when they are zero: exactly one hour prints as "1h0m0s".
      s = std::to_string(min) + "m" + s;
      if (total >= 3600) s = std::to_string(hr) + "h" + s;
    }
  }
  if (neg) s = "-" + s;
  FmtSpec t = spec;
  t.verb = spec.verb == 'q' ? 'q' : 's';
  FormatText(out, s, t);
}

std::string_view QualifiedName(const std::type_info& t) {
  // Cached demangled names; used only for %T of types without kGoType.
  static thread_local std::map<const std::type_info*, std::string> cache;
  auto it = cache.find(&t);
  if (it != cache.end()) return it->second;
  int status = 0;
  char* dem = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && dem) ? dem : t.name();
  // __cxa_demangle allocates with malloc and name already holds a copy. On failure dem is null,
  // which free accepts.
  std::free(dem);
  // Present C++ scopes the way Go names packages: a.b::T -> b.T
  std::string go;
  auto pos = name.rfind("::");
  if (pos != std::string::npos) {
    auto start = name.rfind("::", pos - 1);
    std::string pkg = name.substr(start == std::string::npos ? 0 : start + 2, pos - (start == std::string::npos ? 0 : start + 2));
    go = pkg + "." + name.substr(pos + 2);
  } else {
    go = name;
  }
  // The returned view points into the cache. Map nodes do not move on insertion and entries are
  // not erased here, so it stays valid until the thread ends.
  return cache.emplace(&t, go).first->second;
}

// Walks the format once, copying plain text in runs and handling one directive at each '%'. argi
// is the next unused argument; stars and verbs draw on it in order, so "%*d" with 5 and 42 prints
// 42 in width 5. The pointers added to wrapped refer to the caller's arguments, so they must be
// used while those are alive.
void Format(std::string& out, std::string_view format, std::span<const Arg> args,
            std::vector<const Error*>* wrapped) {
  constexpr int kMaxWidth = 1000000;
  std::size_t argi = 0;
  const std::size_t n = format.size();
  for (std::size_t i = 0; i < n;) {
    char c = format[i];
    if (c != '%') {
      std::size_t j = format.find('%', i);
      if (j == std::string_view::npos) j = n;
      out.append(format.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    FmtSpec spec;
    for (; i < n; ++i) {
      char f = format[i];
      if (f == '+') spec.plus = true;
      else if (f == '#') spec.sharp = true;
      else if (f == '-') spec.minus = true;
      else if (f == '0') spec.zero = true;
      else if (f == ' ') spec.space = true;
      else break;
    }
    // Widths and precisions are refused beyond a million, as Go does: a
    // literal that long consumes the rest of the format (and so ends in
    // NOVERB); a '*' argument that large, or not an integer, writes BADWIDTH
    // or BADPREC and sets nothing.
    auto readLiteral = [&](int& dst) -> bool {
      // No digits is not an error: dst keeps its value, which is -1 for a width and 0 after a
      // point.
      if (i >= n || format[i] < '0' || format[i] > '9') return true;
      int v = 0;
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        // Tested before the multiplication, so v cannot grow far enough to overflow an int.
        if (v > kMaxWidth) {
          i = n;
          return false;
        }
        v = v * 10 + (format[i++] - '0');
      }
      dst = v;
      return true;
    };
    // An argument is used up even when it is rejected, so the verb that follows takes the one
    // after it.
    auto readArg = [&](long long& dst) -> bool {
      ++i;  // the '*'
      if (argi >= args.size()) return false;
      const Arg& a = args[argi++];
      if (!a.as_int) return false;
      long long w = a.as_int(a.ptr);
      if (w > kMaxWidth || w < -kMaxWidth) return false;
      dst = w;
      return true;
    };
    if (i < n && format[i] == '*') {
      long long w = 0;
      if (!readArg(w)) {
        out += "%!(BADWIDTH)";
      } else {
        if (w < 0) {
          spec.minus = true;
          // A negative width means left alignment, as in C. readArg has limited the range, so the
          // negation and the cast to int both fit.
          w = -w;
        }
        spec.width = static_cast<int>(w);
      }
    } else if (!readLiteral(spec.width)) {
      out += "%!(NOVERB)";
      // Leaves the loop but not the function, so arguments not yet used are still reported as
      // EXTRA below.
      break;
    }
    if (i < n && format[i] == '.') {
      ++i;
      // A point with nothing after it means precision 0: 2.7 under "%.f" prints "3".
      spec.precision = 0;
      if (i < n && format[i] == '*') {
        long long p = 0;
        if (!readArg(p) || p < 0) {
          // A negative precision makes no sense: none is set.
          spec.precision = -1;
          out += "%!(BADPREC)";
        } else {
          spec.precision = static_cast<int>(p);
        }
      } else if (!readLiteral(spec.precision)) {
        out += "%!(NOVERB)";
        break;
      }
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // "%%" must be handled before the argument check, since it uses no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Padding on the right with zeros would change a number's value, so left alignment cancels the
    // zero flag.
    if (spec.minus) spec.zero = false;
    if (argi >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[argi++];
    spec.verb = verb;
    if (verb == 'w') {
      // %w prints like %v and also records the error when the caller collects causes. Sprintf
      // passes a null wrapped, so there an Error is only printed, and any other value is put
      // inside a "%!w(" marker.
      if (a.error) {
        if (wrapped) wrapped->push_back(a.error);
        spec.verb = 'v';
      } else if (!wrapped) {
        out += "%!w(";
        FmtSpec v;
        a.fn(out, a.ptr, v);
        out += ")";
        continue;
      } else {
        spec.verb = 'v';
      }
    }
    a.fn(out, a.ptr, spec);
  }
  // Leftover arguments are listed with type and value, so a mismatch shows in the message: "x"
  // with the int 3 gives "x%!(EXTRA int=3)".
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      FmtSpec t{.verb = 'T'};
      args[k].fn(out, args[k].ptr, t);
      out += '=';
      args[k].fn(out, args[k].ptr, FmtSpec{});
    }
    out += ')';
  }
}

}  // namespace fmtdetail

std::string Quote(std::string_view s) {
  std::string out;
  fmtdetail::AppendQuoted(out, s);
  return out;
}

}  // namespace platform
