// Tests only: objects as the services answer them. Their JSON leaves out
// every member that holds its zero value (false, 0, "", [] or {}), at any
// depth, and names other objects by full links; a fake that stores what it
// was sent answers otherwise, so a test that shows how a type reads such
// answers rewrites the stored object first:
//
//   f.cloud->Put(path, WithoutZeroMembers(*f.cloud->Resource(path)));
//   ASSERT_TRUE(f.h->Refresh());
#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace provider::core {

// `v` without the members that hold false, 0, "", [] or {}, at any depth
// (a member left empty by that goes too). The members named in `maps` are
// maps, whose entries stay as they are ("" is a value there).
inline nlohmann::json WithoutZeroMembers(nlohmann::json v, const std::set<std::string>& maps = {}) {
  auto empty = [](const nlohmann::json& m) {
    return m.is_null() || (m.is_boolean() && !m.get<bool>()) || (m.is_number() && m.get<double>() == 0) ||
           (m.is_string() && m.get_ref<const std::string&>().empty()) || (m.is_array() && m.empty()) ||
           (m.is_object() && m.empty());
  };
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (nlohmann::json& e : v) {
      nlohmann::json item = e.is_object() || e.is_array() ? WithoutZeroMembers(std::move(e), maps) : std::move(e);
      out.push_back(std::move(item));
    }
    return out;
  }
  if (!v.is_object()) return v;
  for (auto it = v.begin(); it != v.end();) {
    if (!maps.contains(it.key()) && (it->is_object() || it->is_array())) *it = WithoutZeroMembers(*it, maps);
    it = empty(*it) ? v.erase(it) : std::next(it);
  }
  return v;
}

}  // namespace provider::core
