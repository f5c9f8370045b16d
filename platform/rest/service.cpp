/*
 * Turns path templates into request paths and request paths back into parameters, and looks up
 * methods by id in a service's table. ExpandPath copies literal text and replaces each placeholder
 * with a checked, percent-escaped value. MatchPath walks template and path side by side, cuts out
 * each value at the literal that follows it and unescapes it. Both read a leading "+" in a
 * placeholder as the mark for a value that may span segments, and drop it from the parameter's
 * name.
 */
#include "platform/rest/service.h"

#include <cctype>

#include "platform/format.h"
#include "platform/http/url.h"

namespace platform::rest {
namespace {

bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

bool Reserved(unsigned char c) {
  static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
  return kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// "%" is in neither character set, so it is escaped even with keep_reserved: "100%" becomes
// "100%25".
std::string EscapeValue(std::string_view v, bool keep_reserved) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 must give the indexes 12 and 3 into kHex, not a
  // negative shift result.
  for (unsigned char c : v) {
    if (Unreserved(c) || (keep_reserved && Reserved(c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The pointer refers to the table behind the span, so it lasts as long as that table. With
// duplicate ids the first entry wins.
const Method* Service::Find(std::string_view id) const {
  for (const Method& m : methods)
    if (m.id == id) return &m;
  return nullptr;
}

Result<std::string> ExpandPath(std::string_view tmpl, const Params& params) {
  std::string out;
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t open = tmpl.find('{', i);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(i));
      break;
    }
    out.append(tmpl.substr(i, open - i));
    size_t close = tmpl.find('}', open);
    if (close == std::string_view::npos) return Fail(NewError("path template %q: unclosed \"{\"", std::string(tmpl)));
    std::string_view name = tmpl.substr(open + 1, close - open - 1);
    bool reserved = !name.empty() && name.front() == '+';
    if (reserved) name.remove_prefix(1);
    auto it = params.find(name);
    if (it == params.end())
      return Fail(NewError("path template %q: missing parameter %q", std::string(tmpl), std::string(name)));
    // The check sees the raw value, before escaping, and is told which of the two placements
    // applies.
    TV_TRY_STATUS(http::CheckPathValue(name, it->second,
                                       reserved ? http::PathPlacement::kSegments : http::PathPlacement::kEscapedSegment));
    out += EscapeValue(it->second, reserved);
    i = close + 1;
  }
  return out;
}

bool MatchPath(std::string_view tmpl, std::string_view path, Params* params) {
  Params found;
  size_t t = 0, p = 0;
  while (t < tmpl.size()) {
    if (tmpl[t] != '{') {
      if (p >= path.size() || path[p] != tmpl[t]) return false;
      ++t;
      ++p;
      continue;
    }
    size_t close = tmpl.find('}', t);
    // An unclosed brace is simply no match here, while ExpandPath reports it as an error.
    if (close == std::string_view::npos) return false;
    std::string_view name = tmpl.substr(t + 1, close - t - 1);
    bool reserved = !name.empty() && name.front() == '+';
    if (reserved) name.remove_prefix(1);
    std::string_view literal_after = tmpl.substr(close + 1);
    size_t next_brace = literal_after.find('{');
    // The literal up to the next placeholder. It is empty when the template ends here or another
    // placeholder follows at once.
    std::string_view stop = literal_after.substr(0, next_brace);
    // The value runs to the literal that follows (the last occurrence for a
    // reserved expansion at the end of the template, else the first).
    size_t end;
    if (stop.empty()) {
      end = reserved ? path.size() : path.find('/', p);
      if (end == std::string_view::npos) end = path.size();
    } else if (reserved && next_brace == std::string_view::npos) {
      // Taking the suffix lets the value contain the literal too: "v1/{+parent}/repos" on
      // "v1/a/repos/b/repos" gives "a/repos/b".
      end = path.size() >= stop.size() && path.substr(path.size() - stop.size()) == stop ? path.size() - stop.size()
                                                                                          : std::string_view::npos;
      // The suffix may overlap text already consumed: for "a/{+x}/b" on "a/b", p is 2 but the
      // suffix starts at 1. Without this test, end - p would wrap around.
      if (end != std::string_view::npos && end < p) end = std::string_view::npos;
    } else {
      end = path.find(stop, p);
    }
    if (end == std::string_view::npos || end == p) return false;
    std::string_view value = path.substr(p, end - p);
    // A one-segment value holds no "/", and at the path's end no ":", which
    // starts a verb there; inside the path a ":" is the value's own (a
    // domain-scoped project, "example.com:proj").
    if (!reserved && (value.find('/') != std::string_view::npos ||
                      (end == path.size() && value.find(':') != std::string_view::npos)))
      return false;
    // Unescaping comes after the "/" and ":" tests, so an escaped slash does not split a segment.
    // A value that cannot be unescaped is kept as it stands.
    auto un = http::Unescape(value, false);
    found[std::string(name)] = un ? *un : std::string(value);
    // p stops in front of the following literal, which the loop then compares character by
    // character.
    p = end;
    t = close + 1;
  }
  if (p != path.size()) return false;
  // The caller's map is replaced as a whole, and only on a full match; a failed match leaves it
  // untouched. A null params asks for the verdict alone.
  if (params) *params = std::move(found);
  return true;
}

}  // namespace platform::rest
