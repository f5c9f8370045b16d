// Validation of a configuration against a schema: unknown keys, value
// types, required, removed and deprecated fields, field groups (conflicts,
// exactly one of, at least one of; full flat keys), item limits and each
// field's validate function.
#pragma once

#include "platform/vz/schema.h"

namespace platform::vz {

// `config` is the configuration object (generic or typed values).
Diagnostics ValidateConfig(const SchemaMap& schema, const Value& config);

// Validation as the engine steps run it (plan, configure, data source
// reads): the warnings are logged, then `deprecation` (the resource type's or
// data source's own message) when it is not empty; the errors come back
// joined by line feeds. `warnings`, when given, gains each logged text.
Status CheckConfig(const SchemaMap& schema, const Value& config, std::string_view deprecation = "",
                   std::vector<std::string>* warnings = nullptr);

// The configured value at a flat key with list indexes ("a.0.b"), or null.
const Value* ConfigValueAt(const Value& config, std::string_view key);

}  // namespace platform::vz
