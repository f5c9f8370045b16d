// Data sources whose schema is a resource type's: every field read-only,
// the identifying ones opened to the configuration again.
//
//   SchemaMap s = datasourceSchemaFromResourceSchema(resource->schema);
//   addRequiredFieldsToSchema(s, {"name"});
//   addOptionalFieldsToSchema(s, {"project"});
#pragma once

#include <string>
#include <vector>

#include "platform/vz/schema.h"

namespace provider::core {

// A new schema with the same keys: each field keeps its type, description,
// sensitivity and (for sets) hash, becomes computed only, and loses every
// other attribute (defaults, validation, limits, force-new, groups...);
// nested blocks are derived the same way, to any depth. Plain element
// schemas are shared with the input.
platform::vz::SchemaMap datasourceSchemaFromResourceSchema(const platform::vz::SchemaMap& rs);

// For each named top-level key: computed cleared, optional = !required,
// required = required. Every key must exist.
void fixDatasourceSchemaFlags(platform::vz::SchemaMap& schema, bool required, const std::vector<std::string>& keys);
void addRequiredFieldsToSchema(platform::vz::SchemaMap& schema, const std::vector<std::string>& keys);
void addOptionalFieldsToSchema(platform::vz::SchemaMap& schema, const std::vector<std::string>& keys);

}  // namespace provider::core
