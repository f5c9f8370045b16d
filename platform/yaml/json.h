// Conversions between the node tree, YAML text and nlohmann::json values.
//
// A JSON value made from YAML has text keys (a key written as true or 1
// becomes that text), integers that fit in 64 bits as integers (signed, or
// unsigned above the signed range), other numbers as doubles, and aliases
// and "<<" merge keys (YAML 1.1) expanded. A key that appears twice in one
// mapping is an error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/node.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {

// The value of a node.
Result<nlohmann::json> ToJSON(const Node& node, Schema schema = Schema::kYAML11);
// The values of every document of a YAML stream (an empty document is null).
// Reads the text straight into JSON values, without a node tree.
Result<std::vector<nlohmann::json>> DecodeStream(std::string_view text, Schema schema = Schema::kYAML11);

struct DecodedDocument {
  nlohmann::json value;  // null for an empty document
  int line = 0;          // where the document's root starts (from 1)
};
// DecodeStream with the root's line of every document; errors are prefixed
// with "NAME: " when a name is given.
Result<std::vector<DecodedDocument>> DecodeDocuments(std::string_view text, Schema schema = Schema::kYAML11,
                                                     const std::string& name = "");

// Adds the entries of `from` that `into` lacks: the "<<" merge of YAML 1.1.
void MergeMissing(nlohmann::json& into, const nlohmann::json& from);

// A node tree for a JSON value: mappings in the value's key order (sorted,
// for nlohmann::json), text as text scalars, numbers and booleans plain.
NodePtr FromJSON(const nlohmann::json& value);
// Block YAML for a JSON value, ending in a line feed ("{}\n" for an empty
// object, "null\n" for null).
std::string JSONToYAML(const nlohmann::json& value, const EmitOptions& options = {});

// A number as YAML writes it: whole doubles below 1e21 without a fraction,
// other doubles in the shortest form that reads back, .inf, -.inf, .nan.
std::string FormatDouble(double d);

}  // namespace platform::yaml
