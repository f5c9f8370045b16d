#include "platform/http/dump.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <tuple>

#include "platform/http/url.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace platform::http {
namespace {

std::string Lower(std::string_view s) { return AsciiLower(s); }

bool Contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool IsCredentialMember(std::string_view key) {
  std::string k = Lower(key);
  std::erase(k, '_');
  std::erase(k, '-');
  static constexpr std::string_view kNames[] = {"accesstoken", "refreshtoken",   "idtoken",  "clientsecret",
                                                "privatekey",  "privatekeydata", "password", "clientkey",
                                                "authtoken",   "secret"};
  for (std::string_view n : kNames)
    if (k == n) return true;
  return false;
}

// The registered names; a new set is made for each registration, so a
// reader holds its copy without a lock.
std::mutex g_registered_mu;
std::shared_ptr<const std::set<std::string, std::less<>>>& Registered() {
  static auto* names = new std::shared_ptr<const std::set<std::string, std::less<>>>(
      std::make_shared<const std::set<std::string, std::less<>>>());
  return *names;
}
std::shared_ptr<const std::set<std::string, std::less<>>> RegisteredNames() {
  std::lock_guard l(g_registered_mu);
  return Registered();
}

// How a member is masked: not at all, its scalar values (credentials), or
// whatever its value (registered names).
enum class Masking { kNone, kScalars, kAny };
Masking MaskingOf(std::string_view key, const std::set<std::string, std::less<>>& registered) {
  if (registered.contains(key)) return Masking::kAny;
  return IsCredentialMember(key) ? Masking::kScalars : Masking::kNone;
}

bool MaskJSON(nlohmann::json& j, const std::set<std::string, std::less<>>& registered) {
  bool changed = false;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      Masking m = MaskingOf(it.key(), registered);
      if (m == Masking::kAny || (m == Masking::kScalars && !it.value().is_object() && !it.value().is_array())) {
        it.value() = std::string(kMasked);
        changed = true;
      } else {
        changed = MaskJSON(it.value(), registered) || changed;
      }
    }
  } else if (j.is_array()) {
    for (auto& v : j) changed = MaskJSON(v, registered) || changed;
  }
  return changed;
}

// The end of the JSON text that begins at `at`: a string, a number, a
// literal, or an object or array with everything nested in it. An
// unterminated value runs to the end.
size_t ValueEnd(std::string_view text, size_t at) {
  size_t i = at;
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // the end of the enclosing value: a bare literal ended here
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
      return i;
    }
  }
  return std::min(i, text.size());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void CollectTexts(const nlohmann::json& v, std::vector<std::string>& out) {
  if (v.is_string()) {
    if (!v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
  } else if (v.is_number()) {
    out.push_back(v.dump());
  } else if (v.is_structured()) {
    for (const auto& e : v) CollectTexts(e, out);
  }
}

void CollectSecrets(const nlohmann::json& v, const std::set<std::string, std::less<>>& registered,
                    std::vector<std::string>& out) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (MaskingOf(it.key(), registered) != Masking::kNone) {
        CollectTexts(it.value(), out);
      } else {
        CollectSecrets(it.value(), registered, out);
      }
    }
  } else if (v.is_array()) {
    for (const auto& e : v) CollectSecrets(e, registered, out);
  }
}

void DumpHeaders(std::string& out, const Header& h) {
  for (const auto& [k, v] : h.Fields()) {
    out += k;
    out += ": ";
    out += MaskHeaderValue(k, v);
    out += "\r\n";
  }
}

}  // namespace

bool IsSecretHeader(std::string_view name) {
  std::string n = Lower(name);
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "set-cookie" ||
         Contains(n, "token") || Contains(n, "secret") || Contains(n, "password") || Contains(n, "api-key") ||
         Contains(n, "apikey");
}

std::string MaskHeaderValue(std::string_view name, std::string_view value) {
  if (!IsSecretHeader(name)) return std::string(value);
  // Keep the scheme word of a credential ("Bearer <redacted>").
  std::string n = Lower(name);
  if (n == "authorization" || n == "proxy-authorization") {
    size_t sp = value.find(' ');
    if (sp != std::string_view::npos) return std::string(value.substr(0, sp + 1)) + std::string(kMasked);
  }
  return std::string(kMasked);
}

void AddSecretMembers(const std::vector<std::string>& names) {
  std::lock_guard l(g_registered_mu);
  auto next = std::make_shared<std::set<std::string, std::less<>>>(*Registered());
  size_t before = next->size();
  for (const std::string& n : names)
    if (!n.empty()) next->insert(n);
  if (next->size() != before) Registered() = std::move(next);
}

bool IsSecretMember(std::string_view name) { return MaskingOf(name, *RegisteredNames()) != Masking::kNone; }

namespace {

// The values given to AddSecretValue, newest last; a new list is made for
// each one added, so a reader holds its copy without a lock.
constexpr size_t kMaxSecretValues = 64;
std::mutex g_values_mu;
std::shared_ptr<const std::vector<std::string>>& HeldValues() {
  static auto* values =
      new std::shared_ptr<const std::vector<std::string>>(std::make_shared<const std::vector<std::string>>());
  return *values;
}
std::shared_ptr<const std::vector<std::string>> SecretValuesHeld() {
  std::lock_guard l(g_values_mu);
  return HeldValues();
}

}  // namespace

void AddSecretValue(std::string_view value) {
  if (value.empty()) return;
  std::lock_guard l(g_values_mu);
  const auto& held = *HeldValues();
  if (!held.empty() && held.back() == value) return;
  auto next = std::make_shared<std::vector<std::string>>();
  for (const std::string& v : held)
    if (v != value) next->push_back(v);
  next->emplace_back(value);
  if (next->size() > kMaxSecretValues) next->erase(next->begin());
  HeldValues() = std::move(next);
}

bool MaskSecretMembers(nlohmann::json& value) { return MaskJSON(value, *RegisteredNames()); }

std::string MaskBody(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::string(body);
  auto j = ParseJSON(body);
  if (!j) return MaskSecretText(body);
  // A member named twice is read as its last value, so the body as it is
  // may show an earlier one: nothing masked in the value read, the text is
  // masked as text.
  if (!MaskSecretMembers(*j)) return MaskSecretText(body);
  return j->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string MaskSecretText(std::string_view text) {
  auto registered = RegisteredNames();
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    // A string: a member's name when a ":" follows it.
    size_t close = i + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= text.size()) break;
    std::string_view name = text.substr(i + 1, close - i - 1);
    // The name as a JSON reader reads it: "private\u004beyData" is
    // "privateKeyData".
    std::string decoded;
    if (name.find('\\') != std::string_view::npos) {
      nlohmann::json read = nlohmann::json::parse(text.substr(i, close - i + 1), nullptr, false);
      if (read.is_string()) name = decoded = read.get<std::string>();
    }
    size_t colon = close + 1;
    while (colon < text.size() && IsBlank(text[colon])) ++colon;
    if (colon >= text.size() || text[colon] != ':') {
      i = close;
      continue;
    }
    size_t value = colon + 1;
    while (value < text.size() && IsBlank(text[value])) ++value;
    Masking m = MaskingOf(name, *registered);
    const bool structured = value < text.size() && (text[value] == '{' || text[value] == '[');
    if (m == Masking::kNone || (m == Masking::kScalars && structured)) {
      i = colon;
      continue;
    }
    size_t end = ValueEnd(text, value);
    if (end == value) {  // nothing to mask after the colon
      i = colon;
      continue;
    }
    out.append(text.substr(copied, value - copied));
    out += '"';
    out += kMasked;
    out += '"';
    copied = end;
    i = end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> SecretValuesOf(const nlohmann::json& body) {
  std::vector<std::string> out;
  CollectSecrets(body, *RegisteredNames(), out);
  return out;
}

std::vector<std::string> SecretValuesOf(std::string_view body) {
  auto j = ParseJSON(body);
  if (!j) return {};
  return SecretValuesOf(*j);
}

std::vector<std::string> SecretValuesOf(const Request& request) {
  std::vector<std::string> out =
      request.body ? SecretValuesOf(std::string_view(*request.body)) : std::vector<std::string>{};
  out.insert(out.end(), request.secret_values.begin(), request.secret_values.end());
  return out;
}

namespace {

// Whether the text before `at` ends in a JSON escape ("\n", "\t", "\u0026"):
// its letters and digits stand for another character.
bool AfterEscape(std::string_view text, size_t at) {
  // An escape's backslash is the last of an odd run.
  auto escapes = [&text](size_t backslash) {
    size_t run = 0;
    while (run <= backslash && text[backslash - run] == '\\') ++run;
    return run % 2 == 1;
  };
  const char last = text[at - 1];
  if (at >= 2 && std::string_view("bfnrt").find(last) != std::string_view::npos && escapes(at - 2)) return true;
  if (at < 6 || text[at - 5] != 'u' || !escapes(at - 6)) return false;
  for (size_t i = at - 4; i < at; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The value as a JSON text writes it, without its quotes, or "" when that is
// the value itself.
std::string JSONEscaped(const std::string& value) {
  std::string quoted = nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
  return inner == value ? std::string() : std::string(inner);
}

}  // namespace

bool StandsAlone(std::string_view text, size_t at, size_t size) {
  auto word = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0 || c == '_';
  };
  auto joins = [](char c) { return c == '.' || c == '-'; };
  // The text before the value continues it when it ends in a word
  // character, or in "." or "-" after one, and the value starts with one;
  // a JSON escape there is another character ("\n" a line break).
  if (word(text[at]) && at > 0 && !AfterEscape(text, at)) {
    char before = text[at - 1];
    if (word(before) || (joins(before) && at > 1 && word(text[at - 2]))) return false;
  }
  size_t end = at + size;
  if (word(text[end - 1]) && end < text.size()) {
    char after = text[end];
    if (word(after) || (joins(after) && end + 1 < text.size() && word(text[end + 1]))) return false;
  }
  return true;
}

namespace {

// A JSON escape read in a text: the `in_len` bytes at `in` of the text read
// ("\n", "\/", "\u00e4", a surrogate pair) stand for the `out_len` bytes at
// `out` of the text it gives.
struct Escape {
  std::uint32_t out, in;
  std::uint8_t out_len, in_len;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `at`, or -1.
int UnitAt(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int h = HexValue(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The text with every JSON escape read as what it stands for, left to
// right as a JSON reader reads a string ("\\n" is a backslash and "n"); a
// backslash that starts no escape, and a lone surrogate, stay as they are.
// False when the text holds no escape.
bool DecodeEscapes(std::string_view in, std::string& out, std::vector<Escape>& escapes) {
  out.clear();
  escapes.clear();
  size_t copied = 0;
  for (size_t i = in.find('\\'); i != std::string_view::npos && i + 1 < in.size(); i = in.find('\\', i)) {
    out.append(in.substr(copied, i - copied));
    const size_t at = out.size();
    size_t len = 2;
    static constexpr std::string_view kSimple = "\"\\/bfnrt", kSimpleValue = "\"\\/\b\f\n\r\t";
    if (size_t k = kSimple.find(in[i + 1]); k != std::string_view::npos) {
      out += kSimpleValue[k];
    } else if (int unit = UnitAt(in, i); unit >= 0) {
      len = 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int low = UnitAt(in, i + 6);
        if (low < 0xDC00 || low > 0xDFFF) {
          copied = i;
          ++i;
          continue;
        }
        len = 12;
        AppendUtf8Rune(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<std::uint32_t>(low) - 0xDC00));
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        copied = i;
        ++i;
        continue;
      } else {
        AppendUtf8Rune(out, static_cast<std::uint32_t>(unit));
      }
    } else {
      copied = i;
      ++i;
      continue;
    }
    escapes.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(i),
                       static_cast<std::uint8_t>(out.size() - at), static_cast<std::uint8_t>(len)});
    i += len;
    copied = i;
  }
  if (escapes.empty()) return false;
  out.append(in.substr(copied));
  return true;
}

// The bytes [from, to) of a decoded text as bytes of the text it was read
// from: an escape that gives any of them is taken whole.
std::pair<size_t, size_t> SourceOf(const std::vector<Escape>& escapes, size_t from, size_t to) {
  auto after = [](const Escape& e, size_t p) { return e.in + e.in_len + (p - e.out - e.out_len); };
  // The last escape that starts at or before `from`, and the last one that
  // starts before `to`.
  auto first = std::upper_bound(escapes.begin(), escapes.end(), from,
                                [](size_t p, const Escape& e) { return p < e.out; });
  auto last = std::lower_bound(escapes.begin(), escapes.end(), to,
                               [](const Escape& e, size_t p) { return e.out < p; });
  size_t a = from, b = to;
  if (first != escapes.begin()) {
    const Escape& e = *std::prev(first);
    a = from < e.out + e.out_len ? e.in : after(e, from);
  }
  if (last != escapes.begin()) {
    const Escape& e = *std::prev(last);
    b = to <= e.out + e.out_len ? e.in + e.in_len : after(e, to);
  }
  return {a, b};
}

// A text searched for in one pass, whatever it repeats: its
// Knuth-Morris-Pratt table (`fail[i]`: the longest proper prefix of its
// first i + 1 bytes that ends them too).
struct Needle {
  std::string_view text;
  std::vector<std::uint32_t> fail;
  explicit Needle(std::string_view t) : text(t), fail(t.size(), 0) {
    for (size_t i = 1, k = 0; i < t.size(); ++i) {
      while (k > 0 && t[i] != t[k]) k = fail[k - 1];
      if (t[i] == t[k]) ++k;
      fail[i] = static_cast<std::uint32_t>(k);
    }
  }
};

// Where a needle's search stands: bytes before `pos` are read, the last
// `matched` of them spell the needle's start.
struct NeedleScan {
  size_t pos = 0, matched = 0;
  // The start of the needle's next place that ends at or before `end`, or
  // npos. Between places the scan jumps to the needle's first byte.
  size_t Next(const Needle& n, std::string_view text, size_t end) {
    const std::string_view v = n.text;
    while (pos < end) {
      if (matched == 0) {
        const void* hit = std::memchr(text.data() + pos, v[0], end - pos);
        if (!hit) {
          pos = end;
          return std::string_view::npos;
        }
        pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      }
      const char c = text[pos++];
      while (matched > 0 && v[matched] != c) matched = n.fail[matched - 1];
      if (v[matched] == c) ++matched;
      if (matched == v.size()) {
        matched = n.fail[matched - 1];
        return pos - v.size();
      }
    }
    return std::string_view::npos;
  }
};

// Finds the values where they stand in text[from, to) (a match may run
// past `to`): one pass, the longest value first at each place; a marker
// already in the text stays whole. Each match goes into `found` as its
// bytes. `needles` are the marker, then the values longest first: every
// needle is searched once over the range, its places taken in order, so
// the work grows with the range and the values' sizes, never with their
// product (a long value that repeats itself, in a text that repeats it).
void FindValues(std::string_view text, const std::vector<Needle>& needles, size_t from, size_t to,
                std::vector<std::pair<size_t, size_t>>& found) {
  to = std::min(to, text.size());
  if (from >= to) return;
  std::vector<NeedleScan> scans(needles.size(), NeedleScan{from, 0});
  // The next place of each needle, first place first, the marker and then
  // the longest value first at one place.
  using Place = std::pair<size_t, size_t>;  // start, needle
  std::priority_queue<Place, std::vector<Place>, std::greater<Place>> next;
  auto advance = [&](size_t k, size_t at_least) {
    NeedleScan& scan = scans[k];
    // Places at `at_least` or later need no byte before it.
    if (scan.pos < at_least) scan = NeedleScan{at_least, 0};
    const size_t end = std::min(text.size(), to + needles[k].text.size() - 1);
    for (;;) {
      const size_t at = scan.Next(needles[k], text, end);
      if (at == std::string_view::npos || at >= to) return;
      if (at >= at_least) {
        next.emplace(at, k);
        return;
      }
    }
  };
  for (size_t k = 0; k < needles.size(); ++k) advance(k, from);
  size_t cursor = from;
  while (!next.empty()) {
    const auto [at, k] = next.top();
    next.pop();
    if (at >= cursor) {
      const size_t size = needles[k].text.size();
      if (k == 0) {
        cursor = at + size;
      } else if (StandsAlone(text, at, size)) {
        found.emplace_back(at, at + size);
        cursor = at + size;
      }
    }
    advance(k, std::max(cursor, at + 1));
  }
}

// The pieces a JSON reader reads a text in, left to right: an escape ("\n",
// "\u00e4", a surrogate pair) or any other byte. Asked of places in order,
// it reads each byte once.
struct EscapeReader {
  std::string_view text;
  size_t piece = 0, piece_end = 0;  // the piece last read
  // The piece that holds byte `at` (asked in order).
  std::pair<size_t, size_t> PieceAt(size_t at) {
    while (piece_end <= at) {
      piece = piece_end;
      piece_end = piece + PieceSize(piece);
    }
    return {piece, piece_end};
  }
  size_t PieceSize(size_t at) const {
    if (text[at] != '\\' || at + 1 >= text.size()) return 1;
    if (std::string_view("\"\\/bfnrt").find(text[at + 1]) != std::string_view::npos) return 2;
    const int unit = UnitAt(text, at);
    if (unit < 0) return 1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = UnitAt(text, at + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) return 12;
    }
    return 6;
  }
};

}  // namespace

std::string RedactValues(std::string text, const std::vector<std::string>& given) {
  if (text.empty()) return text;
  const auto held = SecretValuesHeld();
  // Each value as it is and, where they differ, as a JSON text writes it: a
  // service's JSON answer echoes a text with its line breaks and quotes
  // escaped.
  std::vector<std::string> escaped;
  std::vector<std::string_view> sorted;
  for (const auto* values : {&given, held.get()}) {
    for (const std::string& v : *values) {
      if (v.empty() || v == kMasked) continue;
      sorted.push_back(v);
      if (std::string e = JSONEscaped(v); !e.empty()) escaped.push_back(std::move(e));
    }
  }
  sorted.insert(sorted.end(), escaped.begin(), escaped.end());
  if (sorted.empty()) return text;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  const size_t longest = sorted.front().size();
  std::vector<Needle> needles;
  needles.reserve(sorted.size() + 1);
  needles.emplace_back(kMasked);
  for (std::string_view v : sorted) needles.emplace_back(v);

  // The bytes of the text to replace: where a value stands in the text
  // itself, then where it stands in the text as a JSON reader reads it, and
  // as that reading is read again (a JSON text inside a JSON text: a value
  // written with any escapes, "\u00e4", "\u003c", "\/", at any depth). Each
  // reading is shorter, and one with an escape left holds a backslash that
  // took two bytes of the one before, so there are at most log2(size) of
  // them. Texts beyond 4 GiB are searched as they are.
  std::vector<std::pair<size_t, size_t>> spans;
  FindValues(text, needles, 0, text.size(), spans);
  // A value is never replaced in part of an escape: a match that starts at
  // an escape's letter or ends inside one ("n" of "\n", "r\" of "r\n")
  // takes the escape whole, so the text reads as it did around the marker.
  if (text.find('\\') != std::string::npos) {
    EscapeReader pieces{text};
    for (auto& [a, b] : spans) {
      a = pieces.PieceAt(a).first;
      if (b < text.size()) {
        const auto [piece, piece_end] = pieces.PieceAt(b);
        if (piece < b) b = piece_end;
      }
    }
  }
  if (text.size() < std::numeric_limits<std::uint32_t>::max()) {
    // Each reading's escapes, to take a match back to the text's bytes.
    std::vector<std::vector<Escape>> readings;
    std::string current, next;
    std::string_view read = text;
    std::vector<Escape> escapes;
    std::vector<std::pair<size_t, size_t>> found;
    while (DecodeEscapes(read, next, escapes)) {
      // A match must touch what an escape gave, or stand beside it:
      // elsewhere the reading is the text before it, already searched.
      // The places around the escapes, joined where they meet, are
      // searched each once.
      found.clear();
      size_t searched = 0;
      for (size_t k = 0; k < escapes.size();) {
        size_t from = escapes[k].out > longest + 2 ? escapes[k].out - longest - 2 : 0;
        size_t to = escapes[k].out + escapes[k].out_len + 7;
        for (++k; k < escapes.size() && (escapes[k].out > longest + 2 ? escapes[k].out - longest - 2 : 0) <= to; ++k)
          to = std::max<size_t>(to, escapes[k].out + escapes[k].out_len + 7);
        from = std::max(from, searched);
        if (from < to) FindValues(next, needles, from, to, found);
        searched = std::max(searched, to);
        if (!found.empty()) searched = std::max(searched, found.back().second);
      }
      readings.push_back(std::move(escapes));
      for (auto [a, b] : found) {
        for (auto level = readings.rbegin(); level != readings.rend(); ++level) std::tie(a, b) = SourceOf(*level, a, b);
        spans.emplace_back(a, b);
      }
      current.swap(next);
      read = current;
      escapes = {};
    }
  }
  if (spans.empty()) return text;
  std::sort(spans.begin(), spans.end());
  std::string out;
  size_t copied = 0;
  for (size_t k = 0; k < spans.size();) {
    auto [a, b] = spans[k];
    for (++k; k < spans.size() && spans[k].first < b; ++k) b = std::max(b, spans[k].second);
    out.append(text, copied, a - copied);
    out += kMasked;
    copied = b;
  }
  out.append(text, copied);
  return out;
}

std::string DumpRequest(const Request& r, bool with_body) {
  std::string out;
  auto u = ParseURL(r.url);
  out += r.method.empty() ? "GET" : r.method;
  out += ' ';
  out += u ? u->RequestURI() : RedactURL(r.url);
  out += " HTTP/1.1\r\n";
  if (u && !r.header.Has("Host")) out += "Host: " + u->HostPort() + "\r\n";
  DumpHeaders(out, r.header);
  if (r.media) {
    // Media bytes never show: the summary names their size.
    if (!r.header.Has("Content-Length")) out += "Content-Length: " + std::to_string(r.media->size()) + "\r\n";
    out += "\r\n";
    if (with_body) out += r.media_summary;
    return out;
  }
  if (r.body && !r.header.Has("Content-Length")) out += "Content-Length: " + std::to_string(r.body->size()) + "\r\n";
  out += "\r\n";
  if (with_body && r.body) out += MaskBody(*r.body);
  return out;
}

std::string DumpResponse(const Response& r, bool with_body) {
  std::string out = r.proto + " " + (r.status_text.empty() ? std::to_string(r.status) : r.status_text) + "\r\n";
  DumpHeaders(out, r.header);
  out += "\r\n";
  if (with_body) out += MaskBody(r.body);
  return out;
}

}  // namespace platform::http
