// Configurations, settings and states as JSON files (the provider driver's):
// read with the bounds of outside input, a state checked member by member.
//
//   {"id": "projects/p/global/widgets/w1",
//    "attributes": {"name": "w1", "rule.#": "1", "rule.0.port": "80"},
//    "meta": {"schema_version": "0"}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"

namespace platform::vz {

// The JSON value of a file: "cannot read PATH", "PATH is not JSON: REASON".
Result<nlohmann::json> ReadJSONFile(const std::string& path);

// A state from its JSON form; null, or one without an id, is no state.
// Attributes and meta values must be texts: `state: attribute "k" is a
// number, not a text`.
Result<std::optional<InstanceState>> StateFromJSON(const nlohmann::json& j);
// The JSON form of a state (null for none or an empty one).
nlohmann::json StateToJSON(const std::optional<InstanceState>& state);

}  // namespace platform::vz
