#include "provider/core/import_forms_test_support.h"

#include <algorithm>

namespace provider::core::importforms {

Recorder::Recorder() {
  previous_ = ObserveImportForms([this](const std::vector<std::string>& patterns, const std::string& text) {
    seen_.push_back({patterns, text});
  });
}

Recorder::~Recorder() { ObserveImportForms(std::move(previous_)); }

const Recorder::Seen* Recorder::TriedWithin(const std::string& id) const {
  for (const Seen& s : seen_)
    if (!s.text.empty() && id.find(s.text) != std::string::npos) return &s;
  return nullptr;
}

namespace {

// The index just after the group that opens at `open`, or npos.
std::size_t GroupEnd(std::string_view p, std::size_t open) {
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

Forms FormsOf(const std::vector<std::string>& patterns, const std::string& text, const Values& defaults) {
  Forms f;
  std::optional<Values> values = findImportIdGroups(patterns, text);
  if (!values) {
    f.notes.push_back("no pattern finds " + text);
    return f;
  }
  for (const auto& [k, v] : defaults) values->emplace(k, v);
  for (const std::string& pattern : patterns) {
    std::optional<std::string> form = Render(pattern, *values);
    if (!form) {
      f.notes.push_back("no form is made from " + pattern);
      continue;
    }
    std::optional<Values> back = findImportIdGroups(patterns, *form);
    const bool same = back && std::ranges::all_of(*back, [&](const auto& kv) {
      auto it = values->find(kv.first);
      return it != values->end() && it->second == kv.second;
    });
    if (!same) {
      f.notes.push_back(*form + " (from " + pattern + ") names another object");
      continue;
    }
    if (std::ranges::find(f.forms, *form) == f.forms.end()) f.forms.push_back(*form);
  }
  return f;
}

}  // namespace provider::core::importforms
