/*
 * Converts names between snake case and camel case, and splits, joins and pluralizes them. Going
 * to camel case rests on Split: snakeCaseToUpperCamelCase cuts at "_", keeps the first piece and
 * passes the others through Title, while SnakeCasePathToDocumentPath first cuts at "." so that
 * each element has its own untouched first piece. Going to snake case uses two pattern passes,
 * then lower-cases the result.
 */
#include "bridge/pkg/text/text.h"

#include <cctype>

#include <re2/re2.h>

namespace bridge::text {
namespace {

// The cast matters in all four helpers: a plain char may be negative, which the cctype functions
// don't accept.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Upper-cases the first character and every letter after a separator (a
// character that is neither a letter, a digit nor "_").
std::string Title(std::string_view piece) {
  std::string out(piece);
  bool boundary = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || (boundary && IsAlpha(out[i]))) out[i] = Upper(out[i]);
    boundary = !(IsAlnum(out[i]) || out[i] == '_');
  }
  return out;
}

}  // namespace

// N separators give N + 1 pieces, so the result is never empty; snakeCaseToUpperCamelCase relies
// on this when it calls front().
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string snakeCaseToUpperCamelCase(std::string_view s) {
  std::vector<std::string> pieces = Split(s, '_');
  std::string out = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) out += Title(pieces[i]);
  return out;
}

std::string AsSnakeCase(std::string_view s) {
  static const RE2 first_cap("(.)([A-Z][a-z]+)");
  // Needed after first_cap because matches don't overlap: in "diskSizeGb" the first pass consumes
  // "kSize" and leaves "disk_SizeGb", and this one then splits "eG".
  static const RE2 all_cap("([a-z0-9])([A-Z])");
  std::string out(s);
  RE2::GlobalReplace(&out, first_cap, "\\1_\\2");
  RE2::GlobalReplace(&out, all_cap, "\\1_\\2");
  for (char& c : out) c = Lower(c);
  return out;
}

std::string Pluralize(std::string_view word) {
  if (word.empty()) return "";
  char last = word.back();
  if (last == 'y') {
    // A lone "y" has no letter before it; '\0' stands in, so the result is "ies".
    char before = word.size() >= 2 ? word[word.size() - 2] : '\0';
    if (before != 'a' && before != 'e') return std::string(word.substr(0, word.size() - 1)) + "ies";
    return std::string(word) + "s";
  }
  if (last == 's' || last == 'x') return std::string(word) + "es";
  return std::string(word) + "s";
}

std::vector<std::string> SnakeCasePathToDocumentPath(std::string_view path) {
  std::vector<std::string> out = Split(path, '.');
  for (std::string& e : out) e = snakeCaseToUpperCamelCase(e);
  return out;
}

}  // namespace bridge::text
