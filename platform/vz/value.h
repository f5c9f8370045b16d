// The typed value of a schema and the conversions into it.
//
// A typed value is a generic Value shaped by a schema: a block is an object
// keyed by field name (an unset field is absent or null), bool/int/float/
// string fields hold JSON booleans, 64-bit integers, doubles and texts, lists
// are arrays, sets are arrays in set order without repeats, maps are objects
// whose values have the element type.
//
// Conversion into a typed value is weak, as configurations and the bridge
// need: a text "true"/"false" (also "1"/"0") reads as a bool, a decimal text
// as a number, a whole double as an int, a number or a bool as its text. An
// object, an array or a text that does not read as the type is an error.
#pragma once

#include <string>
#include <string_view>

#include "platform/vz/schema.h"

namespace platform::vz {

// Flat text of a primitive value: true/false, decimal, shortest float form,
// the text itself. Null gives the empty text.
std::string FlatText(const Value& v);
// Reads a flat text as a value of a primitive type.
Result<Value> ParseFlatText(ValueType t, std::string_view text);

// Converts a value into the typed form of one field (key names it in errors).
Result<Value> CoerceField(const Schema& s, const Value& v, std::string_view key);
// Converts an object into the typed form of a block. Keys that the block does
// not have are an error unless `allow_unknown` (then they are dropped).
Result<Value> CoerceBlock(const SchemaMap& block, const Value& v, std::string_view prefix, bool allow_unknown = false);

// The typed value of a resource's implied object type: every field present
// (null when unset) plus "id". Used by the bridge's map conversions.
Result<Value> ToImpliedObject(const SchemaMap& schema, const Value& map);

// A key joined under a prefix: "a" + "b" -> "a.b"; "" + "b" -> "b".
std::string JoinKey(std::string_view prefix, std::string_view name);

}  // namespace platform::vz
