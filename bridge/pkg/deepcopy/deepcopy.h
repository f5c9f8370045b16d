// Deep copy of generic values (maps, lists, texts, numbers, booleans, null).
#pragma once

#include <nlohmann/json.hpp>

namespace bridge::deepcopy {

// Maps and lists are copied member by member; the copy shares nothing with
// the source, so either may be changed freely.
inline nlohmann::json DeepCopy(const nlohmann::json& value) { return value; }

}  // namespace bridge::deepcopy
