// Reading block values as the resource data hands them out: a block list is
// an array of element objects, and an element may lack the keys that are
// not set; a member of another kind reads as absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vz/types.h"

namespace provider::storage {

using platform::vz::Value;

// The member `key` of an object, or null.
inline const Value* memberOf(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
const Value* memberOf(const Value&& object, std::string_view key) = delete;

inline std::string textOf(const Value& object, std::string_view key) {
  const Value* v = memberOf(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

inline bool boolOf(const Value& object, std::string_view key) {
  const Value* v = memberOf(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

inline std::int64_t intOf(const Value& object, std::string_view key) {
  const Value* v = memberOf(object, key);
  return v && v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

// The first element of a block list when it is an object, else null (a
// pointer into `list`, which must outlive it).
inline const Value* firstBlock(const Value& list) {
  if (!list.is_array() || list.empty() || !list[0].is_object()) return nullptr;
  return &list[0];
}
const Value* firstBlock(const Value&& list) = delete;

}  // namespace provider::storage
