// The bridge's JSON re-encoding: a value written as JSON and read back into
// another form (a document into a typed record, a record into a generic map;
// numbers become doubles).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace bridge::util {

namespace detail {
// Turns every integer in a generic value into a double.
void NumbersToDoubles(nlohmann::json& v);
}  // namespace detail

// Writes `source` as JSON and reads the JSON into `target`. A write failure
// is "error marshaling as JSON: %v", a read failure "error unmarshaling into
// processed object: %v".
template <class S, class T>
platform::Status Marshal(const S& source, T& target) {
  nlohmann::json j;
  try {
    j = source;
    j = nlohmann::json::parse(j.dump());
  } catch (const nlohmann::json::exception& e) {
    return platform::Fail(platform::Errorf("error marshaling as JSON: %v", std::string(e.what())));
  }
  detail::NumbersToDoubles(j);
  try {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      target = std::move(j);
    } else {
      target = j.template get<T>();
    }
  } catch (const nlohmann::json::exception& e) {
    return platform::Fail(platform::Errorf("error unmarshaling into processed object: %v", std::string(e.what())));
  }
  return platform::Ok();
}

// Record codec helpers: a text member written only when not empty; a member
// read when present and not null (a value of the wrong shape throws the JSON
// library's type error, which Marshal reports).
inline void PutTextIfNotEmpty(nlohmann::json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
template <class T>
void ReadMember(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

// The value at a path of keys inside a map: null when the root is null or a
// key on the way is absent; an error when a value on the way is not a map.
platform::Result<const nlohmann::json*> NestedField(const nlohmann::json& root, const std::vector<std::string>& path);
// The same, with the value required to be of `type_name` ("map", "string",
// "bool", matched against the JSON type) when present.
platform::Result<const nlohmann::json*> NestedFieldOfType(const nlohmann::json& root,
                                                          const std::vector<std::string>& path,
                                                          std::string_view type_name);

// The text at a path of keys inside a map; null when a step is absent or not
// a map, or the value is not a text.
const std::string* NestedString(const nlohmann::json& map, const std::vector<std::string>& path);

}  // namespace bridge::util
