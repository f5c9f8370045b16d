// Fields that the cloud itself changes after creation (a disk that grows, a
// cluster that follows a release channel, a node pool sized by an
// autoscaler). On the way to the provider such a value is sent only when the
// user applied it explicitly, so the provider does not undo the cloud's
// change; on the way back the provider state's value always wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform::vz {
struct InstanceState;
}

namespace bridge::krmtovz {

struct Resource;

// Removes from `config` (a copy of the document's spec, document-case keys)
// the cloud-managed fields of the resource's kind that the last-applied
// configuration does not hold. Does nothing without a live state (absent or
// without id).
platform::Status resolveVELTManagedFields(const Resource& r, const platform::vz::InstanceState* live_state,
                                          nlohmann::json& config);

// A copy of the value at spec.<path> in the last-applied configuration
// annotation; found is false when the annotation or the value is absent.
struct LastAppliedValue {
  nlohmann::json Value = nullptr;
  bool Found = false;
};
platform::Result<LastAppliedValue> getLastAppliedValue(const Resource& r, const std::vector<std::string>& path);

// Deletes the value at `path` in `config` unless the last-applied
// configuration holds it; a missing or non-map value on the way changes
// nothing.
platform::Status removeFromConfigIfNotApplied(const Resource& r, nlohmann::json& config,
                                              const std::vector<std::string>& path);

// Whether the state value of a provider field (its dotted path below the top
// level, e.g. "settings.disk_size") always wins for a kind when the state is
// turned back into a document.
bool IsVELTManagedFieldOnRead(std::string_view kind, std::string_view qualified_name);

// Every field the two rule sets name (conditions included), as the kind and
// the field's dotted provider path ("settings.disk_autoresize"), so the
// rules can be checked against the kinds' schemas.
struct ManagedFieldName {
  std::string_view Kind;
  std::string Path;
};
std::vector<ManagedFieldName> VELTManagedFieldNames();

}  // namespace bridge::krmtovz
