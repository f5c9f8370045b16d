/*
 * Reads JSON files and converts instance states from and to JSON. StateFromJSON checks a parsed
 * value before building a state from it, and StateToJSON writes the form that StateFromJSON
 * accepts. Bad input comes back as an error, while the absence of a state is a success holding an
 * empty optional.
 */
#include "platform/vz/json_files.h"

#include <fstream>
#include <sstream>

#include "platform/json.h"

namespace platform::vz {

using nlohmann::json;

Result<json> ReadJSONFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Error("cannot read " + path));
  std::stringstream text;
  // An empty file sets failbit on text, not on in, so it reaches ParseJSON as an empty text.
  text << in.rdbuf();
  if (in.bad()) return Fail(Error("cannot read " + path));
  auto j = ParseJSON(text.str());
  if (!j) return Fail(Errorf("%s is not JSON: %v", path, j.error()));
  return std::move(*j);
}

namespace {

// A missing or null member succeeds and leaves out unchanged. On an error, entries before the bad
// one are already in out.
Status TextsInto(const json& j, std::string_view member, std::string_view what,
                 std::map<std::string, std::string, std::less<>>& out) {
  auto it = j.find(member);
  if (it == j.end() || it->is_null()) return Ok();
  if (!it->is_object()) return Fail(Errorf("state: %s is a %s, not an object", member, it->type_name()));
  for (auto e = it->begin(); e != it->end(); ++e) {
    if (!e->is_string()) return Fail(Errorf("state: %s %q is a %s, not a text", what, e.key(), e->type_name()));
    out[e.key()] = e->get<std::string>();
  }
  return Ok();
}

}  // namespace

Result<std::optional<InstanceState>> StateFromJSON(const json& j) {
  if (j.is_null()) return std::optional<InstanceState>();
  if (!j.is_object()) return Fail(Errorf("state: the file holds a %s, not an object", j.type_name()));
  InstanceState s;
  if (auto id = j.find("id"); id != j.end() && !id->is_null()) {
    if (!id->is_string()) return Fail(Errorf("state: id is a %s, not a text", id->type_name()));
    s.id = id->get<std::string>();
  }
  TV_TRY_STATUS(TextsInto(j, "attributes", "attribute", s.attributes));
  // TextsInto fills only this exact map type, so meta is read here first and then copied into
  // s.meta.
  std::map<std::string, std::string, std::less<>> meta;
  TV_TRY_STATUS(TextsInto(j, "meta", "meta value", meta));
  s.meta.insert(meta.begin(), meta.end());
  // This comes after the type checks, so a wrongly typed attribute is an error even when there is
  // no id.
  if (s.Empty()) return std::optional<InstanceState>();
  return std::optional<InstanceState>(std::move(s));
}

json StateToJSON(const std::optional<InstanceState>& s) {
  if (!s || s->Empty()) return nullptr;
  return {{"id", s->id}, {"attributes", s->attributes}, {"meta", s->meta}};
}

}  // namespace platform::vz
