/*
 * Parses dotted version text into numeric release parts and textual pre-release identifiers, and
 * orders two such versions. Parse peels the text from the outside: the leading v, the build
 * metadata, the pre-release, and what is left is the release. Compare settles on the first
 * differing release number, then on whether a pre-release exists, and then asks ComparePre about
 * each pair of identifiers.
 */
#include "platform/version.h"

#include <algorithm>
#include <charconv>

#include "platform/format.h"

namespace platform {

namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Splits at '.'; an empty piece (leading, trailing or doubled dot) fails.
bool SplitDots(std::string_view s, std::vector<std::string_view>& out) {
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view piece = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty()) return false;
    out.push_back(piece);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Fails on overflow, through ec, and when characters are left over after the number.
bool ToNumber(std::string_view s, std::uint64_t& n) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size();
}

int ComparePre(std::string_view a, std::string_view b) {
  // Numeric identifiers stay as text, so their length is not limited by a 64-bit integer.
  const bool an = AllDigits(a), bn = AllDigits(b);
  if (an && bn) {
    // Numbers compare by length first (no leading zeros matter), then text.
    std::string_view x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    // With zeros stripped, the longer number is the larger: "007" against "10" becomes "7" against
    // "10" and sorts first. For all zeros the search gives npos, and min turns that into the size,
    // leaving an empty view, so "0" equals "00".
    std::string_view y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
  }
  if (an != bn) return an ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

Result<Version> Version::Parse(std::string_view text) {
  // Quotes the whole input, not the part of it still left in rest.
  auto malformed = [&] { return Fail(NewError("Malformed version: %s", text)); };
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);
  // Build metadata must go before the search for a dash, since it may contain one: in "1.2+a-b"
  // the dash starts no pre-release. It is checked, then dropped.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    std::vector<std::string_view> pieces;
    if (!SplitDots(build, pieces)) return malformed();
    for (std::string_view p : pieces)
      if (!std::all_of(p.begin(), p.end(), IdentifierChar)) return malformed();
    rest = rest.substr(0, plus);
  }
  Version v;
  v.original_ = std::string(text);
  // Only the first dash separates; later ones belong to the identifiers, so "1.0-a-b" has the
  // single identifier "a-b".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::vector<std::string_view> pieces;
    if (!SplitDots(rest.substr(dash + 1), pieces)) return malformed();
    for (std::string_view p : pieces) {
      if (!std::all_of(p.begin(), p.end(), IdentifierChar)) return malformed();
      // Copies the piece, which is only a view into the caller's text, so the Version can outlive
      // that text.
      v.pre_.emplace_back(p);
    }
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> parts;
  if (!SplitDots(rest, parts)) return malformed();
  for (std::string_view p : parts) {
    std::uint64_t n = 0;
    if (!AllDigits(p) || !ToNumber(p, n)) return malformed();
    v.release_.push_back(n);
  }
  return v;
}

int Version::Compare(const Version& other) const {
  const size_t n = std::max(release_.size(), other.release_.size());
  // For "1.16" against "1.16.8" the third pass compares 0 with 8 and returns -1.
  for (size_t i = 0; i < n; ++i) {
    std::uint64_t a = i < release_.size() ? release_[i] : 0;
    std::uint64_t b = i < other.release_.size() ? other.release_[i] : 0;
    if (a != b) return a < b ? -1 : 1;
  }
  // A release comes after each of its pre-releases.
  if (pre_.empty() || other.pre_.empty()) return pre_.empty() == other.pre_.empty() ? 0 : (pre_.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(pre_.size(), other.pre_.size()); ++i)
    if (int c = ComparePre(pre_[i], other.pre_[i]); c != 0) return c;
  if (pre_.size() == other.pre_.size()) return 0;
  return pre_.size() < other.pre_.size() ? -1 : 1;
}

}  // namespace platform
