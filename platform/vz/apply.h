// The engine steps for one resource type, as the bridge drives them:
// import, refresh, apply (plan is in plan.h).
#pragma once

#include <optional>
#include <vector>

#include "platform/vz/diff.h"
#include "platform/vz/resource.h"

namespace platform::vz {

// Brings a stored state to the type's current schema version: the flat
// migration from the stored version, then the state upgraders in order.
Result<InstanceState> MigrateState(const Resource& r, InstanceState state, const Meta& meta);

// Import by id: the type's importer sets the fields the id names; the
// resulting state holds the id and those fields. A type without importer
// fails with "resource <type> doesn't support import".
Result<std::vector<InstanceState>> Import(const Resource& r, std::string_view type_name, std::string id,
                                          const Meta& meta);

// Refresh: migrates, runs the exists check and the read. No state (nullopt)
// when the object is gone (the exists check says so or the read cleared the
// id). Otherwise the prior attributes overlaid with what the read set.
Result<std::optional<InstanceState>> Refresh(const Resource& r, const InstanceState& state, const Meta& meta);

// Apply: destroys, creates, updates, or destroys then creates, as the diff
// says. Returns the new state (nullopt: no object). On failure the error is
// returned with the state to keep (see resource_data.h for what it holds).
struct ApplyResult {
  std::optional<InstanceState> state;
  std::optional<Error> error;
};
// A replacement checks its create again before the delete (`CheckCreate`,
// with `run_create`).
ApplyResult Apply(const Resource& r, const InstanceState* state, const InstanceDiff& diff, const Meta& meta,
                  const CreateCheckRunner& run_create = {});

}  // namespace platform::vz
