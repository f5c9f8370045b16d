// The resource type zentara_container_node_pool, and the three node-pool
// routines the cluster reuses for the pools listed inside it: the request
// builder (expandNodePool), the state converter (flattenNodePool) and the
// change applier (nodePoolUpdate). Each reads the node-pool fields under a
// key prefix: "" for the node-pool resource, "node_pool.%d." (the pool's
// index) for a pool of a cluster.
//
// Also here: where a pool lives (NodePoolInformation), the per-cluster lock
// key that every change of a cluster or of one of its pools holds, and the
// wait until a cluster or a pool is at rest, one routine over a table of
// resting states.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/rest/client.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/types.h"
#include "provider/clusters/container_v1beta1.h"

namespace re2 {
class RE2;
}

namespace provider::core {
struct Config;
}

namespace provider::clusters {

using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;

// ---- Where a pool lives ----

// "zentara-container-cluster/<project>/<location>/<cluster>": the key of the
// provider-wide lock table that cluster create, update and delete and
// node-pool create, update and delete of one cluster hold.
std::string containerClusterMutexKey(std::string_view project, std::string_view location, std::string_view cluster);

struct NodePoolInformation {
  std::string project;
  std::string location;
  std::string cluster;

  // "projects/<project>/locations/<location>/clusters/<cluster>"
  std::string parent() const;
  // parent() + "/nodePools/<name>"
  std::string fullyQualifiedName(std::string_view nodePool) const;
  std::string lockKey() const;
};

// The parts of a cluster's full name ("projects/P/locations/L/clusters/C",
// "zones" for "locations", or a link ending in it); nothing for another text.
std::optional<NodePoolInformation> clusterOfFullName(std::string_view cluster);

// Project (field "project", else the provider's), location and the field
// "cluster"; the lookups' errors unchanged. A cluster given by its full name
// gives all three.
platform::Result<NodePoolInformation> extractNodePoolInformation(const ResourceDataAccess& d,
                                                                 const core::Config& config);

// The suppressor of "cluster": a full name and a short name (in the pool's
// project and location) of one cluster are the same cluster.
bool nodePoolClusterSuppress(const std::string& key, const std::string& old, const std::string& neu,
                             const ResourceDataAccess* d);

// The pool's name: the id's text after its last "/" (the whole id without
// one).
std::string nodePoolNameFromId(std::string_view id);

// ---- Resting states ----

enum class StateType { UndefinedState = 0, RestingState = 1, ErrorState = 2, ReadyState = 3 };
using RestingStates = std::map<std::string, StateType, std::less<>>;

// RUNNING is ready, RUNNING_WITH_ERROR and ERROR are errors.
const RestingStates& containerNodePoolRestingStates();
// RUNNING is ready, DEGRADED and ERROR are errors.
const RestingStates& containerClusterRestingStates();

// The state type of a status (UndefinedState when the table lacks it).
StateType restingStateOf(const RestingStates& table, std::string_view status);

// What differs between the cluster's and the pool's resting wait.
struct RestingKind {
  std::string_view noun;    // "Cluster", "NodePool": the lines' and error's subject
  std::string_view method;  // the get method of the container client
  const RestingStates* states;
};
const RestingKind& clusterRestingKind();
const RestingKind& nodePoolRestingKind();

// Polls the object by its full name under the retry facility for `timeout`
// until its status is in the kind's table. A failed get ends the wait at
// once with its error; a status outside the table is retried with "%s %q has
// state %q with message %q" (noun, shownName, status, message), the last of
// which the wait returns when the time is spent. The result is the last
// status seen ("" when no get succeeded) and the wait's error.
struct RestingResult {
  std::string status;
  platform::Status error;
};
RestingResult awaitRestingState(const core::Config& config, const RestingKind& kind, const std::string& name,
                                const std::string& shownName, platform::Duration timeout);

RestingResult containerNodePoolAwaitRestingState(const core::Config& config, const std::string& name,
                                                 platform::Duration timeout);

// ---- The resource type ----

std::shared_ptr<platform::vz::Resource> resourceContainerNodePool();

platform::Status resourceContainerNodePoolCreate(ResourceData& d, const Meta& meta);
platform::Status resourceContainerNodePoolRead(ResourceData& d, const Meta& meta);
platform::Status resourceContainerNodePoolUpdate(ResourceData& d, const Meta& meta);
platform::Status resourceContainerNodePoolDelete(ResourceData& d, const Meta& meta);
platform::Result<bool> resourceContainerNodePoolExists(ResourceData& d, const Meta& meta);
platform::Status resourceContainerNodePoolStateImporter(ResourceData& d, const Meta& meta);

platform::Result<platform::vz::InstanceState> resourceContainerNodePoolMigrateState(int v,
                                                                                    platform::vz::InstanceState is,
                                                                                    const Meta& meta);
// Version 0 to 1: the id becomes "<zone>/<cluster>/<name>" of the
// attributes; nothing else changes.
platform::Result<platform::vz::InstanceState> migrateNodePoolStateV0toV1(platform::vz::InstanceState is);

// ---- The three routines under a prefix ----

// "projects/(<project id>)/zones/([a-z0-9-]*)/instanceGroupManagers/([^/]*)":
// the groups are project, zone and manager name.
const re2::RE2& instanceGroupManagerURL();

// The pool record from the fields under prefix. Unnamed pools get the
// unique name of name_prefix, else of "varozudaz-", made on `clock`.
platform::Result<NodePool> expandNodePool(const ResourceDataAccess& d, std::string_view prefix,
                                          platform::Clock& clock = platform::SystemClock());

// The fields of a pool (keys without the prefix). The node count is the
// average target size of the pool's instance group managers (0 without any).
platform::Result<platform::vz::Value> flattenNodePool(const ResourceDataAccess& d, const core::Config& config,
                                                      const NodePool& np, std::string_view prefix);

// Applies every changed node-pool field under prefix, one request and its
// operation wait at a time under the cluster's lock (the caller must not
// hold it); the first error ends it. With the empty prefix each completed
// field is marked for partial state.
platform::Status nodePoolUpdate(ResourceData& d, const core::Config& config, const NodePoolInformation& nodePoolInfo,
                                std::string_view prefix, int timeoutInMinutes);

}  // namespace provider::clusters
