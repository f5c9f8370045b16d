/*
 * Records the pattern lists that imports try on a thread and turns such a list into concrete ids
 * for one object. The values come from the first pattern that matches a given text, completed with
 * defaults, and are rendered into each pattern in turn. Each rendered id is then read back through
 * the whole list, and ends up as a full form, a partial form or a note saying why it was dropped.
 */
#include "provider/core/import_forms_test_support.h"

#include <algorithm>

#include "platform/format.h"

namespace provider::core::importforms {

Recorder::Recorder() {
  // The lambda holds this object's address, so a Recorder must stay where it was built. An
  // observer installed earlier sees nothing until the destructor puts it back.
  previous_ = ObserveImportForms([this](const std::vector<std::string>& patterns, const std::string& text) {
    seen_.push_back({patterns, text});
  });
}

// The observer is per thread, so nested recorders must end in reverse order, on the thread that
// made them.
Recorder::~Recorder() { ObserveImportForms(std::move(previous_)); }

const Recorder::Seen* Recorder::TriedWithin(const std::string& id) const {
  // An empty text would be found in every id, so it is skipped. The returned pointer goes into
  // seen_, which a later recording may reallocate.
  for (const Seen& s : seen_)
    if (!s.text.empty() && id.find(s.text) != std::string::npos) return &s;
  return nullptr;
}

namespace {

// The index just after the group that opens at `open`, or npos.
std::size_t GroupEnd(std::string_view p, std::size_t open) {
  // Parentheses in a character class or after a backslash do not count: in "(?P<n>[^)]+)/x" the
  // first ")" is passed over and the result is the index of "/".
  int depth = 0;
  bool inClass = false;
  for (std::size_t i = open; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

bool IsPunctuation(char c) { return !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> Render(std::string_view p, const Values& values) {
  std::string out;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if ((c == '^' && i == 0) || (c == '$' && i + 1 == p.size())) {
      ++i;
    } else if (c == '\\') {
      // A backslash before a letter or digit, as in "\d", is not a literal character, so the
      // pattern has no single text.
      if (i + 1 >= p.size() || !IsPunctuation(p[i + 1])) return std::nullopt;
      out += p[i + 1];
      i += 2;
    } else if (p.substr(i).starts_with("(?P<")) {
      const std::size_t close = p.find('>', i);
      const std::size_t end = GroupEnd(p, i);
      if (close == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
      auto v = values.find(std::string(p.substr(i + 4, close - i - 4)));
      if (v == values.end()) return std::nullopt;
      out += v->second;
      // Skips the whole group, nested ones included. A repeat sign after it is then met as a bare
      // metacharacter and gives none.
      i = end;
    } else if (std::string_view("()[]|?*+{}.^$").find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

// The names of a pattern's groups.
std::vector<std::string> GroupNames(const std::string& pattern) {
  std::vector<std::string> names;
  for (std::size_t at = pattern.find("(?P<"); at != std::string::npos; at = pattern.find("(?P<", at + 4)) {
    const std::size_t close = pattern.find('>', at);
    if (close != std::string::npos) names.push_back(pattern.substr(at + 4, close - at - 4));
  }
  return names;
}

}  // namespace

Forms FormsOf(const std::vector<std::string>& patterns, const std::string& text, const Values& defaults) {
  Forms f;
  std::optional<Values> values = findImportIdGroups(patterns, text);
  if (!values) {
    f.notes.push_back("no pattern finds " + text);
    return f;
  }
  std::vector<std::string> all;
  for (const std::string& pattern : patterns)
    for (std::string& name : GroupNames(pattern))
      if (std::ranges::find(all, name) == all.end()) all.push_back(std::move(name));
  // emplace keeps a value the text gave and adds only the defaults it lacks.
  Values complete = *values;
  for (const auto& [k, v] : defaults) complete.emplace(k, v);
  for (const std::string& pattern : patterns) {
    std::optional<std::string> form = Render(pattern, complete);
    if (!form) {
      f.notes.push_back("no form is made from " + pattern);
      continue;
    }
    // An earlier pattern may claim the form: a name "a/b" rendered from "(?P<name>.+)" is read by
    // a preceding "(?P<project>[^/]+)/(?P<name>[^/]+)" as project "a", name "b", and is dropped.
    std::optional<Values> back = findImportIdGroups(patterns, *form);
    const bool same = back && std::ranges::all_of(*back, [&](const auto& kv) {
      auto it = complete.find(kv.first);
      return it != complete.end() && it->second == kv.second;
    });
    if (!same) {
      f.notes.push_back(*form + " (from " + pattern + ") names another object");
      continue;
    }
    // What the form leaves out: a default of another value names another
    // object here; a value without a default leaves the form partial.
    const std::vector<std::string> given = GroupNames(pattern);
    bool partial = false, other = false;
    for (const std::string& name : all) {
      if (std::ranges::find(given, name) != given.end()) continue;
      auto v = values->find(name);
      // Only values the text itself gave matter here. If it gave region "r1" and the pattern has
      // no region, a default "r2" rejects the form, "r1" keeps it, and no default makes it
      // partial.
      if (v == values->end() || v->second.empty()) continue;
      auto d = defaults.find(name);
      if (d == defaults.end()) {
        partial = true;
      } else if (d->second != v->second) {
        other = true;
        f.notes.push_back(*form + " (from " + pattern + ") names another object here: its " + name + " would be " +
                          d->second + ", not " + v->second);
      }
    }
    if (other) continue;
    std::vector<std::string>& into = partial ? f.partial : f.forms;
    if (std::ranges::find(into, *form) == into.end()) into.push_back(*form);
  }
  if (!f.partial.empty()) f.notes.push_back(platform::Sprintf("partial forms, not imported alone: %v", f.partial));
  return f;
}

}  // namespace provider::core::importforms
