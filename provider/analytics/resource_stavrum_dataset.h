// The resource type zentara_stavrum_dataset: one dataset of the Stavrum
// warehouse, written whole with a PUT on every change. Its access list is
// shared with zentara_stavrum_dataset_access, which edits single entries
// under the lock keyed by the dataset id: the dataset takes the same lock,
// and keeps the entries of member forms its `access` block cannot hold.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumDataset;

// Letters, digits and underscores, at most 1,024 bytes.
platform::vz::Diagnostics validateDatasetId(const nlohmann::json& v, const std::string& key);
// At least one hour.
platform::vz::Diagnostics validateDefaultTableExpirationMs(const nlohmann::json& v, const std::string& key);

// Whether an entry of a dataset's access list names its member in a form
// the dataset's `access` block has no field for ("iamMember").
bool stavrumDatasetAccessEntryIsForeign(const nlohmann::json& entry);

}  // namespace provider::analytics
