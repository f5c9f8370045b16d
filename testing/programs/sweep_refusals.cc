#include "testing/programs/sweep_refusals.h"

#include <set>

namespace sweep::refusals {

namespace {

using nlohmann::json;

// The URL of a recorded request, without its query.
std::string PathOf(const std::string& url) { return url.substr(0, url.find('?')); }

// Whether `path` holds `text` as whole segments ("/TEXT" followed by its end,
// a "/" or a ":" method).
bool HoldsSegments(const std::string& path, const std::string& text) {
  for (size_t at = path.find("/" + text); at != std::string::npos; at = path.find("/" + text, at + 1)) {
    const size_t end = at + 1 + text.size();
    if (end == path.size() || path[end] == '/' || path[end] == ':') return true;
  }
  return false;
}

// Whether `path` ends in the segment `last`.
bool EndsInSegment(const std::string& path, const std::string& last) {
  return path.size() > last.size() && path.ends_with(last) && path[path.size() - last.size() - 1] == '/';
}

std::string LastSegment(const std::string& text) {
  const size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

std::vector<Refusal> Make(const Input& in) {
  std::vector<Refusal> out;
  if (!in.schema || !in.config.is_object()) return out;
  std::vector<std::string> paths, reads;
  for (const std::string& r : in.requests) {
    const size_t sp = r.find(' ');
    if (sp == std::string::npos) continue;
    const std::string url = PathOf(r.substr(sp + 1, r.find(' ', sp + 1) - sp - 1));
    paths.push_back(url);
    if (r.starts_with("GET ")) reads.push_back(url);
  }
  for (const std::string& u : in.urls) paths.push_back(PathOf(u));
  int n = 0;
  for (const auto& [key, value] : in.config.items()) {
    auto field = in.schema->find(key);
    if (field == in.schema->end() || !field->second.force_new || field->second.type != platform::vz::ValueType::kString)
      continue;
    if (!value.is_string() || value.get<std::string>().empty()) continue;
    const std::string text = value.get<std::string>();
    const std::string last = LastSegment(text);
    // The provider's project, region and zone fill a "" of their own.
    const bool defaulted = key == "project" || key == "region" || key == "zone" || key == "location";
    bool in_path = false, read = false;
    for (const std::string& p : paths) in_path = in_path || HoldsSegments(p, text) || HoldsSegments(p, last);
    for (const std::string& p : reads) read = read || EndsInSegment(p, last);
    auto add = [&](std::string kind, json v) {
      json c = in.config;
      c[key] = std::move(v);
      out.push_back(Refusal{std::to_string(++n) + "-" + kind + "-" + key, key, kind, std::move(c)});
    };
    if (in_path && !defaulted) add("empty", "");
    if (read && last != kMissingName && last != LastSegment(in.id)) {
      std::string missing = text.substr(0, text.size() - last.size()) + std::string(kMissingName);
      add("missing", missing);
    }
  }
  return out;
}

}  // namespace sweep::refusals
