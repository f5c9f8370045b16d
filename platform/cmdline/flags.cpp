/*
 * Turns typed flag definitions into uniform records with a setter that takes text, and lays those
 * records out as help lines. The typed methods write the default to the caller's variable at once
 * and keep a setter that later writes through the same pointer, so the variable must live as long
 * as the setter may be called. Lookups and marks work on the stored records, and a sorted list of
 * them feeds the help text.
 */
#include "platform/cmdline/flags.h"

#include <algorithm>
#include <charconv>

namespace platform::cmdline {
namespace {

// Empty text gives no items, but empty parts between commas are kept: "a,,b" gives "a", "" and
// "b", and "a," gives "a" and "".
std::vector<std::string> SplitComma(std::string_view v) {
  std::vector<std::string> out;
  if (v.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = v.find(',', start);
    out.emplace_back(v.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

}  // namespace

Result<int> ParseInt(std::string_view v) {
  int out = 0;
  // from_chars accepts a minus sign but no plus sign, so a leading plus is removed first; messages
  // still quote the full text.
  std::string_view digits = v.starts_with('+') ? v.substr(1) : v;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec == std::errc::result_out_of_range) return Fail(Errorf("parsing %q: value out of range", v));
  // The whole text must be consumed: "12x" stops at the x and is refused.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty())
    return Fail(Errorf("parsing %q: invalid syntax", v));
  return out;
}

Flag& FlagSet::Add(Flag f) {
  // Each flag has its own allocation, so references and pointers handed out stay valid when the
  // vector grows.
  flags_.push_back(std::make_unique<Flag>(std::move(f)));
  return *flags_.back();
}

Flag& FlagSet::StringVar(std::string* p, std::string name, std::string shorthand, std::string def,
                         std::string usage) {
  *p = def;
  return Add(Flag{.name = std::move(name), .shorthand = std::move(shorthand), .usage = std::move(usage),
                  .type = "string", .def_value = def, .set = [p](std::string_view v) {
                    *p = std::string(v);
                    return Ok();
                  }});
}

Flag& FlagSet::BoolVar(bool* p, std::string name, std::string shorthand, bool def, std::string usage) {
  *p = def;
  return Add(Flag{.name = std::move(name), .shorthand = std::move(shorthand), .usage = std::move(usage),
                  .type = "bool", .def_value = def ? "true" : "false", .set = [p](std::string_view v) -> Status {
                    // Just these spellings count; another one, such as "yes", is an error and
                    // leaves the variable as it was.
                    if (v == "true" || v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "True") *p = true;
                    else if (v == "false" || v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "False")
                      *p = false;
                    else return Fail(Errorf("parsing %q: invalid syntax", v));
                    return Ok();
                  }});
}

Flag& FlagSet::IntVar(int* p, std::string name, std::string shorthand, int def, std::string usage) {
  *p = def;
  return Add(Flag{.name = std::move(name), .shorthand = std::move(shorthand), .usage = std::move(usage),
                  .type = "int", .def_value = std::to_string(def), .set = [p](std::string_view v) -> Status {
                    TV_TRY(*p, ParseInt(v));
                    return Ok();
                  }});
}

Flag& FlagSet::StringSliceVar(std::vector<std::string>* p, std::string name, std::string shorthand,
                              std::vector<std::string> def, std::string usage) {
  *p = def;
  // The help form of the list: {"a", "b"} becomes "[a,b]", and an empty list stays empty so that
  // no default is shown.
  std::string def_text;
  if (!def.empty()) {
    def_text = "[";
    for (std::size_t i = 0; i < def.size(); ++i) def_text += (i ? "," : "") + def[i];
    def_text += "]";
  }
  // Shared rather than captured by value, so that copies of the setter agree on whether the
  // default has been replaced.
  auto first = std::make_shared<bool>(true);
  return Add(Flag{.name = std::move(name), .shorthand = std::move(shorthand), .usage = std::move(usage),
                  .type = "strings", .def_value = def_text, .set = [p, first](std::string_view v) {
                    // Only the first use clears the list. An empty first value therefore leaves an
                    // empty list instead of the default.
                    if (*first) p->clear();
                    *first = false;
                    for (auto& s : SplitComma(v)) p->push_back(std::move(s));
                    return Ok();
                  }});
}

// Stores no default itself: def_text is for display, and the caller sets its own starting value. A
// type of "bool" makes the flag count as boolean.
Flag& FlagSet::Var(std::string name, std::string shorthand, std::string type, std::string def_text,
                   std::string usage, std::function<Status(std::string_view)> set) {
  return Add(Flag{.name = std::move(name), .shorthand = std::move(shorthand), .usage = std::move(usage),
                  .type = std::move(type), .def_value = std::move(def_text), .set = std::move(set)});
}

Status FlagSet::MarkDeprecated(std::string_view name, std::string message) {
  Flag* f = Lookup(name);
  if (!f) return Fail(Errorf("flag %q does not exist", name));
  // An empty message is refused because an empty deprecated field means that the flag is not
  // deprecated.
  if (message.empty()) return Fail(Errorf("deprecated message for flag %q must be set", name));
  f->deprecated = std::move(message);
  f->hidden = true;
  return Ok();
}

Status FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (!f) return Fail(Errorf("flag %q does not exist", name));
  f->hidden = true;
  return Ok();
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShort(std::string_view shorthand) const {
  // Flags without a shorthand store an empty one, so an empty search would otherwise match the
  // first of them.
  if (shorthand.empty()) return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand == shorthand) return f.get();
  return nullptr;
}

std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> out;
  for (const auto& f : flags_) out.push_back(f.get());
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

bool FlagSet::HasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden; });
}

std::string FlagSet::Usages() const { return FlagUsages(Sorted()); }

// Works in two passes, as the column of the texts is known only after the widest left part has
// been measured.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    // The six spaces take the place of "  -f, ", so the long names line up with or without a
    // shorthand.
    std::string left = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    if (!f->IsBool()) left += " " + f->type;
    std::string right = f->usage;
    // The test looks at the text, so a default of "0" is left out whatever the type of the flag.
    bool zero = f->def_value.empty() || (f->IsBool() && f->def_value == "false") ||
                f->def_value == "0";
    if (!zero) {
      // Strings are quoted, as in (default "a"); other types appear bare, as in (default 3) or
      // (default [x]).
      if (f->type == "string") right += Sprintf(" (default %q)", f->def_value);
      else right += " (default " + f->def_value + ")";
    }
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : lines) {
    out += left;
    // Three spaces follow the widest left part: with a width of 19, a left part of 15 characters
    // gets 7.
    out.append(width - left.size() + 3, ' ');
    // Continuation lines of a multi-line usage text line up with the first.
    for (char c : right) {
      out += c;
      if (c == '\n') out.append(width + 3, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Trailing spaces are gone by now, so a flag without usage text or default ends right after
    // its left part.
    out += '\n';
  }
  return out;
}

}  // namespace platform::cmdline
