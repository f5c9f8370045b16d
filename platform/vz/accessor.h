// The read side shared by resource data and plan-time diffs: both see an old
// value (the prior state) and a new value (planned, possibly with keys still
// to be computed) of the same schema.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/vz/field_reader.h"

namespace platform::vz {

// Flat keys whose values are still to be computed ("ip", "nics.#", "m.%").
using ComputedKeys = std::set<std::string, std::less<>>;
// True when `key` or a collection that holds it is still to be computed.
bool IsComputedKey(const ComputedKeys& keys, std::string_view key);

class Accessor : public ResourceDataAccess {
 public:
  // The new value, or the zero value of the field's type when it is unset
  // or still to be computed. Counts ("disks.#") read as ints.
  Value Get(std::string_view key) const override;
  std::pair<Value, bool> GetOk(std::string_view key) const override;
  std::pair<Value, bool> GetOkExists(std::string_view key) const override;
  bool HasChange(std::string_view key) const override;
  // Old and new value (zero values where unset).
  std::pair<Value, Value> GetChange(std::string_view key) const;
  // False when the new value of `key` is still to be computed.
  bool NewValueKnown(std::string_view key) const;
  const SchemaMap& Fields() const { return *schema_; }

 protected:
  explicit Accessor(const SchemaMap* schema) : schema_(schema) {}
  virtual const Value& OldValue() const = 0;
  virtual const Value& NewValue() const = 0;
  virtual const ComputedKeys& Computed() const = 0;
  const SchemaMap* schema_;
};

}  // namespace platform::vz
