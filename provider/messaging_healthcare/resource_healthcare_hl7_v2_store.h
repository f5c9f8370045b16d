// The HL7 v2 store: messages inside a healthcare dataset, with how the
// service parses them and where notifications of new ones go.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kHealthcareHl7V2Store;

// The parser block's schema as the state keeps it: "" for none, a text that
// is no JSON as it is, any other in the normal form of the schema's writer.
std::string normalizeHealthcareHl7V2StoreSchema(const nlohmann::json& value);

}  // namespace provider::messaging_healthcare
