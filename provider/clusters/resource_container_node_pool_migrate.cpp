// Stored node-pool state of schema version 0: its id was the zone, the
// cluster and the pool name joined by "/".
#include "platform/format.h"
#include "provider/clusters/resource_container_node_pool.h"
#include "provider/core/logging.h"

namespace provider::clusters {

using platform::vz::InstanceState;
using provider::core::logPrintf;

// The empty check comes first, so an empty state passes through unchanged even with a version
// other than 0.
platform::Result<InstanceState> resourceContainerNodePoolMigrateState(int v, InstanceState is, const Meta&) {
  if (is.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return is;
  }
  if (v != 0) return platform::Fail(platform::Errorf("Unexpected schema version: %d", v));
  logPrintf("[INFO] Found Container Node Pool State v0; migrating to v1");
  return migrateNodePoolStateV0toV1(std::move(is));
}

platform::Result<InstanceState> migrateNodePoolStateV0toV1(InstanceState is) {
  logPrintf("[DEBUG] Attributes before migration: %#v", is.attributes);
  logPrintf("[DEBUG] ID before migration: %s", is.id);
  // A missing attribute reads as empty text and the separators stay: with cluster c1 and name np1
  // but no zone, the id becomes "/c1/np1".
  auto attr = [&](const char* key) {
    auto it = is.attributes.find(key);
    return it == is.attributes.end() ? std::string() : it->second;
  };
  is.id = platform::Sprintf("%s/%s/%s", attr("zone"), attr("cluster"), attr("name"));
  // The attribute copy of the id follows the new id, but it is not added where the state had none,
  // so the number of attributes stays the same.
  if (is.attributes.contains("id")) is.attributes["id"] = is.id;
  logPrintf("[DEBUG] ID after migration: %s", is.id);
  return is;
}

}  // namespace provider::clusters
