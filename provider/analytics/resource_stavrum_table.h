// The resource type zentara_stavrum_table: one table of a Stavrum dataset (a
// native table with a column schema, a view or an external table), written
// through the typed Stavrum client: an insert, a PUT of the whole table on
// every change, a delete.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::analytics {

std::shared_ptr<platform::vz::Resource> resourceStavrumTable();

// The schema text as the state keeps it: compact JSON, the members of every
// object in ascending order; empty text and text that does not parse stay
// as they are.
std::string normalizeStavrumTableSchema(const std::string& text);

// The `schema` member of a table record from the schema text: {"fields":
// [...]} of the field records it holds (unknown members dropped); null for
// empty text; the decoder's error for text that is not such a list.
platform::Result<nlohmann::json> expandSchema(const std::string& text);

}  // namespace provider::analytics
