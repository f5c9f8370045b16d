// The stored states of instance groups written by schema versions 0 and 1.
#include <charconv>

#include "platform/format.h"
#include "platform/vz/hash.h"
#include "provider/core/logging.h"
#include "provider/instances/resource_compute_instance_group.h"

namespace provider::instances {

using platform::Fail;
using platform::Result;
using platform::vz::InstanceState;
using provider::core::logPrintf;

namespace {

bool IsDecimal(std::string_view s) {
  if (s.empty()) return false;
  long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<InstanceState> resourceComputeInstanceGroupMigrateState(int version, InstanceState state,
                                                               const platform::vz::Meta& meta) {
  (void)meta;
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  // The steps work on a copy: a step that fails leaves the stored state as
  // it was.
  InstanceState work = state;
  if (version != 0 && version != 1) return Fail(platform::Errorf("Unexpected schema version: %d", version));
  if (version == 0) {
    logPrintf("[INFO] Found Compute Instance Group State v0; migrating to v1");
    TV_TRY(work, migrateInstanceGroupStateV0toV1(std::move(work)));
  }
  logPrintf("[INFO] Found Compute Instance Group State v1; migrating to v2");
  TV_TRY(work, migrateInstanceGroupStateV1toV2(std::move(work)));
  return work;
}

Result<InstanceState> migrateInstanceGroupStateV0toV1(InstanceState state) {
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  std::vector<std::string> members;
  for (auto it = state.attributes.begin(); it != state.attributes.end();) {
    const std::string& key = it->first;
    if (!key.starts_with("instances.") || key == "instances.#") {
      ++it;
      continue;
    }
    const std::string_view rest = std::string_view(key).substr(std::string_view("instances.").size());
    if (rest.find('.') != std::string_view::npos || !IsDecimal(rest))
      return Fail(platform::Errorf("migration error: found instances key in unexpected format: %s", key));
    members.push_back(it->second);
    it = state.attributes.erase(it);
  }
  for (const std::string& link : members)
    state.attributes[platform::Sprintf("instances.%d", platform::vz::SetCode(platform::vz::HashString(link)))] = link;
  logPrintf("[DEBUG] Attributes after migration: %#v", state.attributes);
  return state;
}

Result<InstanceState> migrateInstanceGroupStateV1toV2(InstanceState state) {
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  state.id = platform::Sprintf("%s/%s", state.attributes["zone"], state.attributes["name"]);
  state.attributes["id"] = state.id;
  return state;
}

}  // namespace provider::instances
