// Core value and callback types of the resource-provider framework, shared by
// the framework itself and by the provider code written against it.
//
// Values are generic JSON-like values (nlohmann::json): bool, 64-bit integer,
// double, string, array, object. A set field reads as an array of its items in
// set order; Set(...) takes an array.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform::vz {

using Value = nlohmann::json;

// The accessor subset of resource data that shared helpers accept, so that
// they work on resource data and on diffs alike.
class ResourceDataAccess {
 public:
  virtual ~ResourceDataAccess() = default;
  virtual Value Get(std::string_view key) const = 0;
  // The value and whether it is set to a non-zero value.
  virtual std::pair<Value, bool> GetOk(std::string_view key) const = 0;
  // The value and whether it is set at all (zero values included).
  virtual std::pair<Value, bool> GetOkExists(std::string_view key) const = 0;
  virtual bool HasChange(std::string_view key) const = 0;
  virtual std::string Id() const = 0;
  virtual Status Set(std::string_view key, const Value& value) = 0;
  virtual void SetId(std::string id) = 0;
  // True when `key` names a set field. A set read through Get is an array,
  // yet as a raw value it never counts as empty (a set object is never
  // empty, whatever it holds).
  virtual bool IsSetField(std::string_view key) const {
    (void)key;
    return false;
  }
};

// What a validate function returns: warnings and errors (none: valid).
struct Diagnostics {
  std::vector<std::string> warnings;
  std::vector<Error> errors;
};

// Validates the value of field `key`.
using SchemaValidateFunc = std::function<Diagnostics(const Value& value, const std::string& key)>;
// True when the difference between old and new (flat texts) of field `key`
// is to be ignored. `d` may be null when no resource data is at hand; in a
// plan it is the plan's ResourceDiff, which also holds the configuration and
// the provider's configured value.
using SchemaDiffSuppressFunc = std::function<bool(const std::string& key, const std::string& old_value,
                                                  const std::string& new_value, const ResourceDataAccess* d)>;
// Hash of one set item.
using SchemaSetFunc = std::function<int(const Value& item)>;
// Normalises a configured value into the text that is stored.
using SchemaStateFunc = std::function<std::string(const Value& value)>;
// A default computed when the schema is read (for environment chains).
using SchemaDefaultFunc = std::function<Result<Value>()>;

}  // namespace platform::vz
