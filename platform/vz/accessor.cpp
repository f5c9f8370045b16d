/*
 * Answers reads of a resource's old and new values by flat key, treating keys still to be computed
 * as unknown. The reads of the new value first ask IsComputedKey, and the rest goes through
 * ReadField and the schema.
 */
#include "platform/vz/accessor.h"

namespace platform::vz {

bool IsComputedKey(const ComputedKeys& keys, std::string_view key) {
  if (keys.empty()) return false;
  auto hit = [&](std::string_view p) {
    if (keys.contains(p)) return true;
    // A collection whose count is unknown is unknown as a whole. For "nics.0.ip" the prefixes
    // "nics" and "nics.0" are tried too, so a computed "nics.#" matches.
    std::string k(p);
    return keys.contains(k + ".#") || keys.contains(k + ".%");
  };
  if (hit(key)) return true;
  for (size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', dot + 1))
    if (hit(key.substr(0, dot))) return true;
  return false;
}

Value Accessor::Get(std::string_view key) const {
  if (IsComputedKey(Computed(), key)) {
    // Reading from an empty object hides whatever the new value holds for an unknown key.
    FieldRead r = ReadField(*schema_, Value::object(), key);
    return ValueOrZero(r);
  }
  return ValueOrZero(ReadField(*schema_, NewValue(), key));
}

std::pair<Value, bool> Accessor::GetOk(std::string_view key) const {
  auto [v, exists] = GetOkExists(key);
  // A field set to its zero value gives false here; GetOkExists tells it from an unset one. Worked
  // out before v is moved.
  bool ok = exists && !IsZeroValue(v);
  return {std::move(v), ok};
}

std::pair<Value, bool> Accessor::GetOkExists(std::string_view key) const {
  if (IsComputedKey(Computed(), key)) return {Get(key), false};
  FieldRead r = ReadField(*schema_, NewValue(), key);
  bool exists = r.exists;
  return {ValueOrZero(r), exists};
}

std::pair<Value, Value> Accessor::GetChange(std::string_view key) const {
  return {ValueOrZero(ReadField(*schema_, OldValue(), key)), Get(key)};
}

bool Accessor::HasChange(std::string_view key) const {
  // An unknown value may turn out different, so it counts as a change without comparing.
  if (IsComputedKey(Computed(), key)) return true;
  auto [o, n] = GetChange(key);
  return o != n;
}

bool Accessor::NewValueKnown(std::string_view key) const { return !IsComputedKey(Computed(), key); }

}  // namespace platform::vz
