// Template states stored under schema version 0 kept `automatic_restart`
// and `on_host_maintenance` at the top level; version 1 keeps them in the
// one scheduling block.
#include "platform/format.h"
#include "provider/core/logging.h"
#include "provider/instances/resource_compute_instance_template.h"

namespace provider::instances {

using platform::Fail;
using platform::Result;
using platform::vz::InstanceState;
using provider::core::logPrintf;

// An empty state is handed back before the version is looked at, so it passes under any version
// number. For a state with content, a version other than 0 is an error rather than a silent
// pass-through.
Result<InstanceState> resourceComputeInstanceTemplateMigrateState(int version, InstanceState state,
                                                                  const platform::vz::Meta&) {
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  if (version != 0) return Fail(platform::Errorf("Unexpected schema version: %d", version));
  logPrintf("[INFO] Found Compute Instance Template State v0; migrating to v1");
  return migrateComputeInstanceTemplateStateV0toV1(std::move(state));
}

// The state is taken by value and edited in place, so a failure halfway leaves a caller's own copy
// as it was. A top-level `automatic_restart` that is missing counts as an empty string from here
// on.
Result<InstanceState> migrateComputeInstanceTemplateStateV0toV1(InstanceState state) {
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  auto& attrs = state.attributes;
  std::string autoRestart;
  if (auto it = attrs.find("automatic_restart"); it != attrs.end()) {
    autoRestart = it->second;
    attrs.erase(it);
  }
  auto count = attrs.find("scheduling.#");
  if (count != attrs.end() && count->second != "0" && count->second != "1")
    return Fail("Found multiple scheduling blocks when there should only be one");
  // A missing count and a count of "0" both mean that no block exists, so one is created around
  // the old value. With a count of "1" the block is left as it is and has to agree with the old
  // value below.
  if (count == attrs.end() || count->second == "0") {
    attrs["scheduling.#"] = "1";
    attrs["scheduling.0.automatic_restart"] = autoRestart;
  }
  // Looked up after the block may have been created, so a fresh block compares equal to the value
  // just written. A key missing from an existing block reads as empty, which agrees with a missing
  // top-level value.
  auto block = attrs.find("scheduling.0.automatic_restart");
  const std::string inBlock = block == attrs.end() ? std::string() : block->second;
  if (inBlock != autoRestart)
    return Fail(platform::Errorf("Found differing values for automatic_restart in state, unsure how to proceed. "
                                 "automatic_restart = %#v, scheduling.0.automatic_restart = %#v",
                                 autoRestart, inBlock));
  // Erased without its value being written into the block.
  attrs.erase("on_host_maintenance");
  logPrintf("[DEBUG] Attributes after migration: %#v", state.attributes);
  return state;
}

}  // namespace provider::instances
