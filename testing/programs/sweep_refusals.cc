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

// Whether `path` holds `text` as a whole segment with more of the path after
// it ("/TEXT/" or "/TEXT:"): the request is made below the object it names.
bool HoldsParent(const std::string& path, const std::string& text) {
  for (size_t at = path.find("/" + text); at != std::string::npos; at = path.find("/" + text, at + 1)) {
    const size_t end = at + 1 + text.size();
    if (end < path.size() && (path[end] == '/' || path[end] == ':')) return true;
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

namespace {

// A force-new text of the configuration, at `pointer` in it, under flat key
// `key`.
struct Text {
  std::string key, pointer, value;
};

// The force-new texts of `config` (a block of `schema`), nested blocks'
// included: a field is force-new when it or a block it lies in is.
void Texts(const platform::vz::SchemaMap& schema, const json& config, const std::string& key,
           const std::string& pointer, bool forced, std::vector<Text>& out) {
  for (const auto& [k, value] : config.items()) {
    auto field = schema.find(k);
    if (field == schema.end()) continue;
    const platform::vz::Schema& s = field->second;
    const bool force_new = forced || s.force_new;
    const std::string flat = key.empty() ? k : key + "." + k;
    if (s.block && value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i)
        if (value[i].is_object())
          Texts(*s.block, value[i], flat + "." + std::to_string(i), pointer + "/" + k + "/" + std::to_string(i),
                force_new, out);
      continue;
    }
    if (!force_new || s.type != platform::vz::ValueType::kString || !value.is_string()) continue;
    if (value.get<std::string>().empty()) continue;
    out.push_back(Text{flat, pointer + "/" + k, value.get<std::string>()});
  }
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
  std::vector<Text> texts;
  Texts(*in.schema, in.config, "", "", false, texts);
  int n = 0;
  for (const Text& t : texts) {
    const std::string& text = t.value;
    const std::string last = LastSegment(text);
    const std::string field = t.key.substr(t.key.rfind('.') + 1);
    // The provider's project, region and zone fill a "" of their own.
    const bool defaulted = field == "project" || field == "region" || field == "zone" || field == "location";
    // `needed`: the create reads the object the text names, or is sent below
    // it (the parent it is made in, which the service must hold).
    bool in_path = false, needed = false;
    for (const std::string& p : paths) in_path = in_path || HoldsSegments(p, text) || HoldsSegments(p, last);
    for (const std::string& p : reads) needed = needed || EndsInSegment(p, last);
    for (const std::string& p : paths) needed = needed || (!defaulted && HoldsParent(p, last));
    auto add = [&](std::string kind, json v) {
      json c = in.config;
      c[json::json_pointer(t.pointer)] = std::move(v);
      out.push_back(Refusal{std::to_string(++n) + "-" + kind + "-" + t.key, t.key, kind, std::move(c)});
    };
    if (in_path && !defaulted) add("empty", "");
    if (needed && last != kMissingName && last != LastSegment(in.id)) {
      std::string missing = text.substr(0, text.size() - last.size()) + std::string(kMissingName);
      add("missing", missing);
    }
  }
  return out;
}

}  // namespace sweep::refusals
