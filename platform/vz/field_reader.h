// Reading and writing one field of a typed value by flat key: "name",
// "boot_disk.0.initialize_params.0.labels", "attached_disk.#", "labels.%",
// "labels.env", "rule.2915380544.port" (a set item by its code).
#pragma once

#include <string_view>

#include "platform/vz/flat_state.h"
#include "platform/vz/schema.h"

namespace platform::vz {

struct FieldRead {
  Value value;                    // null when not there
  bool exists = false;            // present (a count always exists when its collection does)
  const Schema* schema = nullptr; // null: the key names no field
  bool count = false;
  bool in_set = false;            // the key passes through a set item
};

// Reads `key` from the typed value `obj` of `schema`.
FieldRead ReadField(const SchemaMap& schema, const Value& obj, std::string_view key);
// Reads `key` from flat attributes.
Result<FieldRead> ReadFlatField(const SchemaMap& schema, const FlatMap& attrs, std::string_view key);
// The value of a read, or the zero value of the field's type when absent.
// Items of sets of blocks come with every field of their block (zero values
// for unset ones), as set hashes and plan-time checks expect them.
Value ValueOrZero(const FieldRead& r);

// Writes an already typed value at `key` (null removes it). Fails when the
// key names no field or a list index beyond the end.
Status WriteField(const SchemaMap& schema, Value& obj, std::string_view key, const Value& v);

}  // namespace platform::vz
