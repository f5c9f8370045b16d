// Field schemas of the resource-provider framework.
//
// A resource type, a nested block, a data source and the provider's settings
// are all a SchemaMap: field name -> Schema. A resource type is written as a
// table:
//
//   SchemaMap{
//       {"name", String().Required().ForceNew()},
//       {"labels", MapOf(String()).Optional()},
//       {"tags", SetOf(String()).Optional()},
//       {"rule", SetOf(SchemaMap{{"port", Int().Required()}}).Optional()},
//   }
//
// List, set and map fields have either a primitive element (`elem`) or, for
// lists and sets, a nested block (`block`). A map without `elem` holds texts;
// a map whose element is declared as a block (`MapOf(SchemaMap)`) holds texts
// under that block's keys alone (`entry_block`).
#pragma once

#include <memory>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vz/types.h"

namespace platform::vz {

enum class ValueType { kInvalid, kBool, kInt, kFloat, kString, kList, kMap, kSet };

// Name of a value type ("bool", "int", "float", "string", "list", "map", "set").
std::string_view TypeName(ValueType t);

// How a nested block may be written in a configuration: kBlock as blocks
// only, kAttr also as a list value (so that an explicitly empty list can be
// told apart from a block left out).
enum class ConfigMode { kAuto, kBlock, kAttr };

struct Schema;
using SchemaMap = std::map<std::string, Schema, std::less<>>;

struct Schema {
  ValueType type = ValueType::kInvalid;
  bool optional = false;
  bool required = false;
  bool computed = false;
  bool force_new = false;
  bool sensitive = false;
  // A fixed default (null: none) or a function giving one (environment chains).
  Value default_value = nullptr;
  SchemaDefaultFunc default_func;
  std::string description;
  // Element of a list, set or map: a primitive schema or a nested block.
  std::shared_ptr<const Schema> elem;
  std::shared_ptr<const SchemaMap> block;
  // A map whose element is declared as a block: the keys its entries take
  // are the block's fields. The framework holds, plans and checks such a map
  // as a map of texts; the type reads and writes those keys alone, so an
  // entry of another key never reaches the service.
  std::shared_ptr<const SchemaMap> entry_block;
  int min_items = 0;
  int max_items = 0;
  // Field groups, as full flat keys ("boot_disk.0.source").
  std::vector<std::string> conflicts_with;
  std::vector<std::string> exactly_one_of;
  std::vector<std::string> at_least_one_of;
  // A deprecated field is accepted with a warning; a removed one is refused.
  std::string deprecated;
  std::string removed;
  ConfigMode config_mode = ConfigMode::kAuto;
  // A block of at most one item that is a setting of its own, whatever its
  // members hold: the request sends something for it even when every member
  // is zero (an empty item that turns a feature on). The plan compares it as
  // configured, never as the absent block that a block of zeros the state
  // lacks reads as.
  bool presence_is_setting = false;
  // The type's read never sets it (the service does not give it back, or it
  // is a setting of the state alone): the state keeps the value last
  // applied. Whoever reads without a stored state must supply that value.
  bool never_read = false;
  // The type sends the field whenever it is configured, its zero value too,
  // where a request leaves out the zeros of other fields: a configured zero
  // is then a setting of its own, which leaving the field out is not.
  bool zero_is_sent = false;
  // A number whose zero no request of the type sends (the service picks
  // the value then): on a computed field a configured 0 leaves the value to
  // the cloud, as leaving the field out does.
  bool zero_left_out = false;
  // A list whose order the service keeps no account of: it answers the
  // items in an order of its own, or the type reads them back in the order
  // the configuration gives. A configuration that only reorders the items
  // is no change (the plan keeps the prior order).
  bool unordered = false;
  SchemaDiffSuppressFunc diff_suppress;
  SchemaStateFunc state_func;
  SchemaValidateFunc validate;
  SchemaSetFunc set_hash;

  bool IsCollection() const { return type == ValueType::kList || type == ValueType::kSet || type == ValueType::kMap; }
  bool IsPrimitive() const {
    return type == ValueType::kBool || type == ValueType::kInt || type == ValueType::kFloat || type == ValueType::kString;
  }
  // Set by the configuration (required or optional), not only by the cloud.
  bool UserSettable() const { return required || optional; }
  // The element schema of a primitive collection; maps without one hold texts.
  const Schema& ElemSchema() const;

  // Table builders: each returns the schema changed.
  static Schema Of(ValueType t) {
    Schema s;
    s.type = t;
    return s;
  }
  Schema Optional() && { optional = true; return std::move(*this); }
  Schema Required() && { required = true; return std::move(*this); }
  Schema Computed() && { computed = true; return std::move(*this); }
  Schema ForceNew() && { force_new = true; return std::move(*this); }
  Schema Sensitive() && { sensitive = true; return std::move(*this); }
  Schema Default(Value v) && { default_value = std::move(v); return std::move(*this); }
  Schema DefaultFunc(SchemaDefaultFunc f) && { default_func = std::move(f); return std::move(*this); }
  Schema Description(std::string d) && { description = std::move(d); return std::move(*this); }
  Schema MinItems(int n) && { min_items = n; return std::move(*this); }
  Schema MaxItems(int n) && { max_items = n; return std::move(*this); }
  Schema ConflictsWith(std::vector<std::string> k) && { conflicts_with = std::move(k); return std::move(*this); }
  Schema ExactlyOneOf(std::vector<std::string> k) && { exactly_one_of = std::move(k); return std::move(*this); }
  Schema AtLeastOneOf(std::vector<std::string> k) && { at_least_one_of = std::move(k); return std::move(*this); }
  Schema Deprecated(std::string m) && { deprecated = std::move(m); return std::move(*this); }
  Schema Removed(std::string m) && { removed = std::move(m); return std::move(*this); }
  Schema AttrMode() && { config_mode = ConfigMode::kAttr; return std::move(*this); }
  Schema PresenceIsSetting() && { presence_is_setting = true; return std::move(*this); }
  Schema NeverRead() && { never_read = true; return std::move(*this); }
  Schema ZeroIsSent() && { zero_is_sent = true; return std::move(*this); }
  Schema ZeroLeftOut() && { zero_left_out = true; return std::move(*this); }
  Schema Unordered() && { unordered = true; return std::move(*this); }
  Schema DiffSuppress(SchemaDiffSuppressFunc f) && { diff_suppress = std::move(f); return std::move(*this); }
  Schema StateFunc(SchemaStateFunc f) && { state_func = std::move(f); return std::move(*this); }
  Schema Validate(SchemaValidateFunc f) && { validate = std::move(f); return std::move(*this); }
  Schema SetHash(SchemaSetFunc f) && { set_hash = std::move(f); return std::move(*this); }
};

inline Schema Bool() { return Schema::Of(ValueType::kBool); }
inline Schema Int() { return Schema::Of(ValueType::kInt); }
inline Schema Float() { return Schema::Of(ValueType::kFloat); }
inline Schema String() { return Schema::Of(ValueType::kString); }
// Collections of a primitive element or of a nested block.
Schema ListOf(Schema elem);
Schema ListOf(SchemaMap block);
Schema SetOf(Schema elem);
Schema SetOf(SchemaMap block);
Schema MapOf(Schema elem);
// A map of texts whose keys are the fields of `entries`.
Schema MapOf(SchemaMap entries);

// Element helpers for tables.
std::shared_ptr<const Schema> ElemOf(ValueType t);
std::shared_ptr<const Schema> ElemOf(Schema s);
std::shared_ptr<const SchemaMap> BlockOf(SchemaMap fields);

// The zero value of a type: false, 0, 0.0, "", [], {}.
Value ZeroValue(ValueType t);
bool IsZeroValue(const Value& v);

// The default a field takes when the configuration leaves it out (null when
// it has none). A default function's failure is returned.
Result<Value> DefaultOf(const Schema& s);

// Default functions reading the environment: the first variable of `names`
// that is set and not empty gives the value (as text), else `fallback`.
SchemaDefaultFunc EnvDefaultFunc(std::string name, Value fallback);
SchemaDefaultFunc MultiEnvDefaultFunc(std::vector<std::string> names, Value fallback);

// Where a flat key leads in a schema.
struct KeyTarget {
  const Schema* schema = nullptr;  // the field or element schema
  bool count = false;              // the key is "x.#" or "x.%"
  bool item = false;               // the key is a whole item of a block collection ("disk.0")
  // Schemas along the path from the top-level field, innermost last (the
  // field itself included; element schemas of primitive collections too).
  std::vector<const Schema*> path;
};
// Resolves a flat key such as "boot_disk.0.initialize_params.0.labels.env",
// "attached_disk.#" or "rule.1234.ports.0". Null schema: no such field.
KeyTarget ResolveKey(const SchemaMap& schema, std::string_view key);

}  // namespace platform::vz
