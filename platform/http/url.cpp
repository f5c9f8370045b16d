/*
 * Takes URLs apart, puts them back together, escapes their pieces and refuses those that could
 * lead a request to another path. ParseURL fills a URL whose user, path, query and fragment stay
 * in their written, still encoded form, so String can join them again without escaping. Query
 * edits go through ParseQuery and EncodeQuery, which decode and encode each key and value.
 * CheckPathValue judges one value meant for a path, while CheckRequestURL judges a whole URL, and
 * both share the dot-segment test.
 */
#include "platform/http/url.h"

#include <cctype>

#include "platform/format.h"

namespace platform::http {
namespace {

bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// Bytes that are neither unreserved nor in `kept` become "%XX": "/" is 0x2F, so its halves 2 and
// 15 pick "2" and "F". With `query` set, a blank becomes "+" instead of "%20".
std::string Escape(std::string_view s, bool query, std::string_view kept = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so a byte above 0x7F gives a table index from 0 to 15 and not a negative one.
  for (unsigned char c : s) {
    if (Unreserved(c) || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (query && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "." or "..", each dot possibly written "%2E".
bool IsDotSegment(std::string_view seg) {
  int dots = 0;
  for (size_t i = 0; i < seg.size();) {
    if (seg[i] == '.') {
      ++i;
    } else if (seg.size() - i >= 3 && seg[i] == '%' && seg[i + 1] == '2' && (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
      i += 3;
    } else {
      return false;
    }
    // A third dot makes an ordinary name: ".%2e" counts two dots and matches, "..." does not.
    if (++dots > 2) return false;
  }
  return dots > 0;
}

std::string_view DotReason(std::string_view seg) {
  // Needs a segment that IsDotSegment accepted. One dot is then "." or "%2E", of size 1 or 3, and
  // two dots have size 2, 4 or 6.
  return seg.size() == 1 || (seg.size() == 3 && seg[0] == '%') ? "a \".\" path element" : "a \"..\" path element";
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A percent-encoded byte at i that one decoding would turn into a separator
// ("%2F", "%3F", "%23"), a NUL ("%00") or, in a value that spans segments,
// a dot ("%2E"), in either case.
const char* EncodedAt(std::string_view s, size_t i, bool dots) {
  // Needs i < s.size(), as the unsigned subtraction would wrap otherwise.
  if (s.size() - i < 3 || s[i] != '%') return nullptr;
  const char a = s[i + 1], b = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 2])));
  if (a == '2' && b == 'F') return "a percent-encoded \"/\"";
  if (a == '2' && b == 'E' && dots) return "a percent-encoded \".\"";
  if (a == '3' && b == 'F') return "a percent-encoded \"?\"";
  if (a == '2' && b == '3') return "a percent-encoded \"#\"";
  if (a == '0' && b == '0') return "a percent-encoded NUL";
  return nullptr;
}

Status PathRefusal(std::string_view name, std::string_view what) {
  return Fail(Errorf("invalid value for %s: %s is not allowed in a URL path", name, what));
}

}  // namespace

// Works in two passes: the first looks at single bytes, the second at path elements. The second
// runs for every placement, because escaping leaves dots alone and ".." would come through it
// unchanged.
Status CheckPathValue(std::string_view name, std::string_view value, PathPlacement placement) {
  // An empty value leaves an empty segment: the request would reach the
  // collection, or the object of the segment before it.
  if (value.empty()) return PathRefusal(name, "an empty value");
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (IsControl(c)) return PathRefusal(name, "a control character");
    // "?", "#", "/" and "%" in such a value are not refused, since escaping turns them into plain
    // data.
    if (placement == PathPlacement::kEscapedSegment) continue;
    if (c == '?') return PathRefusal(name, "\"?\"");
    if (c == '#') return PathRefusal(name, "\"#\"");
    if (c == '/' && placement != PathPlacement::kSegments) return PathRefusal(name, "\"/\"");
    if (const char* encoded = EncodedAt(value, i, placement == PathPlacement::kSegments)) {
      // A match from EncodedAt guarantees two more characters after i, so these reads stay in
      // range. Only kEncodedSegment lets "%2F" through.
      const bool slash = value[i + 1] == '2' && (value[i + 2] == 'F' || value[i + 2] == 'f');
      if (!(slash && placement == PathPlacement::kEncodedSegment)) return PathRefusal(name, encoded);
    }
  }
  // The bound is inclusive so that a trailing "/" yields a last, empty element: "a/" reaches b =
  // 2, its size, and is refused. The other placements take the whole value as one element.
  for (size_t b = 0; b <= value.size();) {
    size_t e = placement == PathPlacement::kSegments ? value.find('/', b) : std::string_view::npos;
    if (e == std::string_view::npos) e = value.size();
    std::string_view seg = value.substr(b, e - b);
    // A link ("https://host/...") is a name its reader takes apart: the
    // "//" after its scheme is no path element.
    const bool afterScheme = b > 0 && value.substr(0, b - 1).find('/') == std::string_view::npos &&
                             value.substr(0, b - 1).ends_with(':');
    if (seg.empty() && !afterScheme) return PathRefusal(name, "an empty path element");
    if (IsDotSegment(seg)) return PathRefusal(name, DotReason(seg));
    b = e + 1;
  }
  return Ok();
}

Status CheckRequestURL(std::string_view url) {
  auto refuse = [&](std::string_view what) -> Status {
    std::string shown(url);
    // For a URL that parses, the message leaves out user info and query, which may carry
    // credentials.
    if (auto u = ParseURL(url)) shown = u->scheme + "://" + u->HostPort() + u->path;
    return Fail(NewError("refusing to send a request to %q: %s is not allowed in a URL", shown, what));
  };
  // A raw blank would end the target in an HTTP request line, and what follows "#" is a fragment,
  // which is not sent.
  for (unsigned char c : url) {
    if (IsControl(c) || c == ' ') return refuse("a blank or control character");
    if (c == '#') return refuse("\"#\"");
  }
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
  if (start == std::string_view::npos) return Ok();
  // Without a "?" the count is still larger than what remains, and substr stops at the end.
  std::string_view path = url.substr(start, url.find('?', start) - start);
  // The leading "/" makes an empty element at b = 0, which is allowed. In "/a//b" the one at b = 3
  // lies before the end and is refused; in "/a/" it is the end and passes.
  for (size_t b = 0; b <= path.size();) {
    size_t e = path.find('/', b);
    if (e == std::string_view::npos) e = path.size();
    std::string_view seg = path.substr(b, e - b);
    if (IsDotSegment(seg)) return refuse(DotReason(seg));
    // An empty segment inside the path ("a//b") is a value that was empty;
    // a path may end in "/" (a collection some services name so).
    if (seg.empty() && b > 0 && e < path.size()) return refuse("an empty path element");
    b = e + 1;
  }
  return Ok();
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's text and is valid only as long as that text.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string QueryEscape(std::string_view s) { return Escape(s, true); }
std::string PathEscape(std::string_view s) { return Escape(s, false); }

// Leaves characters that have no separating role within a segment, but still escapes "/": "a:b/c"
// becomes "a:b%2Fc".
std::string PathSegmentEscape(std::string_view s) { return Escape(s, false, "$&+:=@"); }

// Decodes exactly once, so "%252F" gives "%2F" and not "/". A "%" without two hex digits after it
// is an error, also at the end of the text.
Result<std::string> Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return Fail(NewError("invalid URL escape %q", std::string(s.substr(i, 3))));
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Splits before decoding, so an encoded "%26" stays inside its value. Repeated keys are all kept,
// and a part without "=" gets an empty value.
std::multimap<std::string, std::string> ParseQuery(std::string_view query) {
  std::multimap<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    auto key = Unescape(k, true);
    auto value = Unescape(v, true);
    // Key and value fall back separately to their written text when an escape is malformed:
    // "a=100%" gives "100%".
    out.emplace(key ? *key : std::string(k), value ? *value : std::string(v));
  }
  return out;
}

// Output follows the map's key order, not the order of the parsed text: "b&a=1" comes back as
// "a=1&b=".
std::string EncodeQuery(const std::multimap<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += '&';
    out += QueryEscape(k);
    out += '=';
    out += QueryEscape(v);
  }
  return out;
}

std::string URL::HostPort() const {
  // A colon in the host marks an IPv6 address; ParseURL drops its brackets, and they are restored
  // here.
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != 0) h += ":" + std::to_string(port);
  return h;
}

// Port 0 means none was written. Every scheme other than "http" gets 443.
int URL::EffectivePort() const {
  if (port != 0) return port;
  return scheme == "http" ? 80 : 443;
}

std::string URL::RequestURI() const {
  // A request target cannot be empty, so a bare host asks for "/". The fragment is left out.
  std::string out = path.empty() ? "/" : path;
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string URL::String() const {
  std::string out = scheme + "://";
  if (!user.empty() || !password.empty()) {
    out += user;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += HostPort();
  out += path;
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<URL> ParseURL(std::string_view raw) {
  auto fail = [&](std::string_view why) { return Fail(NewError("parse %q: %s", std::string(raw), why)); };
  URL u;
  size_t colon = raw.find("://");
  if (colon == std::string_view::npos || colon == 0) return fail("missing protocol scheme");
  u.scheme = AsciiLower(raw.substr(0, colon));
  for (char c : u.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return fail("first path segment in URL cannot contain colon");
  std::string_view rest = raw.substr(colon + 3);
  // The fragment is cut off first, then the query, then the path, so a "?" or "/" in a later part
  // is not taken for a delimiter of an earlier one.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // The last "@" ends the user info and the first ":" splits it, so "u:p:q@r@h" gives user "u",
  // password "p:q@r" and host "h".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t c = info.find(':');
    u.user = std::string(info.substr(0, c));
    if (c != std::string_view::npos) u.password = std::string(info.substr(c + 1));
  }
  std::string_view port;
  // An IPv6 address has colons of its own, so only what follows "]" can be a port.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid port after host");
      port = after.substr(1);
    }
  } else {
    size_t c = authority.rfind(':');
    u.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) port = authority.substr(c + 1);
  }
  if (!port.empty()) {
    int p = 0;
    for (char c : port) {
      // Testing p before it grows keeps it far from int overflow, however many digits there are.
      // The check after the loop catches an excess from the last digit, as in "65536".
      if (!std::isdigit(static_cast<unsigned char>(c)) || p > 65535) return fail(Sprintf("invalid port %q after host", ":" + std::string(port)));
      p = p * 10 + (c - '0');
    }
    if (p > 65535) return fail(Sprintf("invalid port %q after host", ":" + std::string(port)));
    u.port = p;
  }
  for (char c : u.host)
    if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20)
      return fail("invalid character in host name");
  u.host = AsciiLower(u.host);
  return u;
}

Result<std::string> SetQueryParams(std::string_view raw_url, const std::map<std::string, std::string>& params) {
  TV_TRY(URL u, ParseURL(raw_url));
  auto values = ParseQuery(u.query);
  for (const auto& [k, v] : params) {
    // Drops every earlier value of the key: setting a=3 on "?a=1&a=2" leaves "?a=3".
    values.erase(k);
    values.emplace(k, v);
  }
  u.query = EncodeQuery(values);
  return u.String();
}

std::string OriginOf(const URL& u) { return u.scheme + "://" + u.HostPort(); }

// True only when the link has the base's scheme, host and effective port, and its authority is
// written plainly. A link that does not parse is not on the origin.
bool OnOrigin(std::string_view link, const URL& base) {
  Result<URL> u = ParseURL(link);
  if (!u || !u->user.empty() || !u->password.empty()) return false;
  // The authority as written: the host and port alone, in plain characters.
  const size_t start = link.find("://") + 3;
  const std::string_view authority = link.substr(start, link.find_first_of("/?#", start) - start);
  for (unsigned char c : authority)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  // Comparing with the rebuilt form refuses odd spellings that parse to the same place, such as
  // "h:" or "h:0443".
  if (AsciiLower(authority) != u->HostPort()) return false;
  return u->scheme == base.scheme && u->host == AsciiLower(base.host) && u->EffectivePort() == base.EffectivePort();
}

}  // namespace platform::http
