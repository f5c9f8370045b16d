// Stored cluster state of schema version 0 held its additional zones as a
// list; version 1 holds them as a set keyed by the values' text hash.
#include <cctype>

#include "platform/format.h"
#include "platform/vz/hash.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/logging.h"

namespace provider::clusters {

using platform::vz::FlatMap;
using platform::vz::InstanceState;
using provider::core::logPrintf;

namespace {

// Ends with the dot, so that only the entries below additional_zones match, not an attribute whose
// name merely begins the same way.
constexpr std::string_view kZonesPrefix = "additional_zones.";

// The attributes with the master password and the client key masked, for
// log lines.
FlatMap masked(const FlatMap& attributes) {
  // Works on a copy, so the state being migrated keeps its real values. An empty secret stays
  // empty, which leaves the log able to show that it was not set.
  FlatMap out = attributes;
  for (auto& [k, v] : out)
    if (k.starts_with("master_auth.") && (k.ends_with(".password") || k.ends_with(".client_key")) && !v.empty())
      v = "<redacted>";
  return out;
}

// Tells a list index from any other key below the prefix: "additional_zones.0" passes,
// "additional_zones.0.x" does not. The key must start with the prefix, which the caller checks
// first.
bool isListKey(std::string_view key) {
  std::string_view index = key.substr(kZonesPrefix.size());
  if (index.empty()) return false;
  // The cast matters because isdigit is undefined for negative char values.
  for (char c : index)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

platform::Result<InstanceState> resourceContainerClusterMigrateState(int v, InstanceState is,
                                                                     const platform::vz::Meta&) {
  // Checked before the version, so an empty state passes through whatever its version.
  if (is.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return is;
  }
  if (v != 0) return platform::Fail(platform::Errorf("Unexpected schema version: %d", v));
  logPrintf("[INFO] Found Container Cluster State v0; migrating to v1");
  return migrateClusterStateV0toV1(std::move(is));
}

// Moves each zone from its list index to a key made from its hash. The count under
// "additional_zones.#" and all other attributes stay as they are.
platform::Result<InstanceState> migrateClusterStateV0toV1(InstanceState is) {
  logPrintf("[DEBUG] Attributes before migration: %#v", masked(is.attributes));
  std::vector<std::string> zones;
  for (auto it = is.attributes.begin(); it != is.attributes.end();) {
    const std::string& k = it->first;
    if (!k.starts_with(kZonesPrefix) || k == "additional_zones.#") {
      ++it;
      continue;
    }
    if (!isListKey(k))
      return platform::Fail(platform::Errorf("migration error: found additional_zones key in unexpected format: %s", k));
    // The value is saved before the erase, which ends the entry that k and it refer to.
    zones.push_back(it->second);
    it = is.attributes.erase(it);
  }
  // Runs after the walk, not during it, because the new keys share the prefix and could otherwise
  // be collected again.
  for (const std::string& zone : zones)
    is.attributes[platform::Sprintf("additional_zones.%s", platform::vz::SetCodeText(platform::vz::HashString(zone)))] =
        zone;
  logPrintf("[DEBUG] Attributes after migration: %#v", masked(is.attributes));
  return is;
}

}  // namespace provider::clusters
