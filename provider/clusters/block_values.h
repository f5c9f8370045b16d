// Reading the blocks that request builders receive. A block value is a list
// of at most one element as the framework hands it out; an element holds the
// keys that are set, and a key it does not hold reads as its type's zero
// value, so builders treat "absent" and "zero" alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/vz/types.h"

namespace provider::clusters {

using platform::vz::Value;

// The first element of a block list; null when the value is not a list, the
// list is empty or its first element is null.
inline const Value* firstElement(const Value& list) {
  if (!list.is_array() || list.empty() || list[0].is_null()) return nullptr;
  return &list[0];
}

// True when the list holds at least one element (a null one included).
inline bool hasElement(const Value& list) { return list.is_array() && !list.empty(); }

// The member `key` of an element (null when absent or when e is not an object).
inline const Value& memberOf(const Value* e, std::string_view key) {
  static const Value kNull;
  if (!e || !e->is_object()) return kNull;
  auto it = e->find(key);
  return it == e->end() ? kNull : *it;
}

inline std::string textAt(const Value* e, std::string_view key) {
  const Value& v = memberOf(e, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

inline bool boolAt(const Value* e, std::string_view key) {
  const Value& v = memberOf(e, key);
  return v.is_boolean() && v.get<bool>();
}

inline std::int64_t intAt(const Value* e, std::string_view key) {
  const Value& v = memberOf(e, key);
  return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

// A list member (the empty list when absent).
inline const Value& listAt(const Value* e, std::string_view key) {
  static const Value kEmpty = Value::array();
  const Value& v = memberOf(e, key);
  return v.is_array() ? v : kEmpty;
}

// A map of text member (empty when absent).
inline std::map<std::string, std::string> textMapAt(const Value* e, std::string_view key) {
  std::map<std::string, std::string> out;
  const Value& v = memberOf(e, key);
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->is_string()) out.emplace(it.key(), it->get<std::string>());
  return out;
}

}  // namespace provider::clusters
