// Flat instance state: a resource's stored state as an id, a map of flat
// attributes and a meta map.
//
// Flat key grammar (values are texts):
//   field                      primitive field            "name" = "net-1"
//   field.#                    item count of a list/set    "rule.#" = "2"
//   field.<index>              list item (0-based)         "tags.0" = "a"
//   field.<code>               set item by its set code    "scopes.1790453536" = "x"
//   field.%                    entry count of a map        "labels.%" = "1"
//   field.<key>                map entry (the key may      "labels.env" = "dev"
//                              hold dots)
//   item.<nested field>...     fields of a block item      "boot_disk.0.size" = "10"
// A collection that is set but empty has its count "0"; an unset field has
// no key at all.
#pragma once

#include <map>
#include <string>

#include "platform/vz/schema.h"

namespace platform::vz {

using FlatMap = std::map<std::string, std::string, std::less<>>;

struct InstanceState {
  std::string id;
  FlatMap attributes;
  std::map<std::string, std::string> meta;  // "schema_version" = "1"

  // Absent or without id.
  bool Empty() const { return id.empty(); }
  int SchemaVersion() const;
  // Brought in by an import, and not applied since: the fields the read
  // never returns hold nothing yet (meta "imported" = "true").
  bool Imported() const;
  bool operator==(const InstanceState&) const = default;
};

inline bool StateEmpty(const InstanceState* s) { return !s || s->Empty(); }

// The meta key of the import mark (InstanceState::Imported).
inline constexpr std::string_view kImportedMeta = "imported";

// Typed value of a block -> flat attributes (written under `prefix`).
void Flatten(const SchemaMap& schema, const Value& obj, FlatMap& out, std::string_view prefix = "");
FlatMap Flatten(const SchemaMap& schema, const Value& obj);
// Flat attributes -> typed value of a block. A text that does not read as
// its field's type is an error naming the key.
Result<Value> Unflatten(const SchemaMap& schema, const FlatMap& attrs);

// The bridge's conversions between generic maps and states, through the
// typed value of the resource's implied object type. A state to map gives
// every field (null when unset) and "id"; an absent state reads as all null.
// A map to state takes its id from the map's "id" (empty when absent) and
// stamps the schema version.
Result<Value> StateToMap(const SchemaMap& schema, const InstanceState* state);
Result<InstanceState> MapToState(const SchemaMap& schema, const Value& map, int schema_version);

// The flat form of one field's value under `key` (for diffs of one key).
void FlattenField(const Schema& s, const Value& v, std::string_view key, FlatMap& out);

}  // namespace platform::vz
