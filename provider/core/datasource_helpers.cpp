/*
 * Derives a data source's schema from a resource type's in two steps: a recursive copy that makes
 * every field computed, then flag changes on the keys that the configuration may set. The copy
 * must come first, as it carries over no required or optional flag. When a key is named twice, the
 * last call wins.
 */
#include "provider/core/datasource_helpers.h"

#include "platform/log.h"

namespace provider::core {

using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

SchemaMap datasourceSchemaFromResourceSchema(const SchemaMap& rs) {
  SchemaMap out;
  for (const auto& [key, in] : rs) {
    // Starts from the bare type, so an attribute not copied below is dropped.
    Schema s = Schema::Of(in.type);
    s.description = in.description;
    s.computed = true;
    s.sensitive = in.sensitive;
    if (in.type == ValueType::kSet) s.set_hash = in.set_hash;
    if ((in.type == ValueType::kList || in.type == ValueType::kSet) && in.block) {
      s.block = platform::vz::BlockOf(datasourceSchemaFromResourceSchema(*in.block));
    } else {
      // An entry_block is taken as it stands: its inner fields keep their own flags.
      s.elem = in.elem;
      s.block = in.block;
      s.entry_block = in.entry_block;
    }
    out.emplace(key, std::move(s));
  }
  return out;
}

void fixDatasourceSchemaFlags(SchemaMap& schema, bool required, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    auto it = schema.find(k);
    // A missing key is a programming error of the data source's table.
    if (it == schema.end()) platform::log::Fatalf("data-source schema has no field %q", k);
    // Computed is cleared even for optional keys, so a project that was optional and computed in
    // the resource ends up plain optional.
    it->second.computed = false;
    it->second.optional = !required;
    it->second.required = required;
  }
}

void addRequiredFieldsToSchema(SchemaMap& schema, const std::vector<std::string>& keys) {
  fixDatasourceSchemaFlags(schema, true, keys);
}

void addOptionalFieldsToSchema(SchemaMap& schema, const std::vector<std::string>& keys) {
  fixDatasourceSchemaFlags(schema, false, keys);
}

}  // namespace provider::core
