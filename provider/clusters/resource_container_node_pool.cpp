/*
 * Manages node pools of a container cluster: it turns configuration fields into request records
 * and back, and creates, reads, changes, deletes and imports a pool. The three shared routines
 * expandNodePool, flattenNodePool and nodePoolUpdate take a field prefix, and the resource
 * handlers call them with an empty one. A handler first works out project, location and cluster,
 * and from these come the request paths, the resource ID and the lock key. Changes to one cluster
 * are serialized by that lock key, while awaitRestingState polls a record until its status stops
 * moving. A wait that ends well can still mean an error state, so callers that care must look at
 * the returned status.
 */
#include "provider/clusters/resource_container_node_pool.h"

#include <re2/re2.h>

#include <chrono>

#include "platform/format.h"
#include "platform/vz/retry.h"
#include "platform/vz/unique_name.h"
#include "platform/vz/validation.h"
#include "provider/clusters/block_values.h"
#include "provider/clusters/container_calls.h"
#include "provider/clusters/node_config.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/patterns.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/common_operation.h"
#include "provider/core/utils.h"

namespace provider::clusters {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::InstanceState;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

// These names go to ContainerCall as the method. Size and management have methods of their own,
// version, locations and upgrade settings share update, and autoscaling and image type go through
// the cluster's update instead.
constexpr std::string_view kNodePoolsCreate = "projects.locations.clusters.nodePools.create";
constexpr std::string_view kNodePoolsGet = "projects.locations.clusters.nodePools.get";
constexpr std::string_view kNodePoolsUpdate = "projects.locations.clusters.nodePools.update";
constexpr std::string_view kNodePoolsSetSize = "projects.locations.clusters.nodePools.setSize";
constexpr std::string_view kNodePoolsSetManagement = "projects.locations.clusters.nodePools.setManagement";

// A delete is tried for at most this long and this many times.
constexpr std::chrono::seconds kNodePoolDeleteRetryTime{30};
// The 15th failed attempt ends the delete even if some of the 30 seconds are left.
constexpr int kNodePoolDeleteAttempts = 15;

// Shown for the zone and region fields, whose place the location field has taken.
const char kUseLocation[] = "use location instead";

// A null or any other value that is not an integer reads as 0, so callers need no check of their
// own before using a count.
std::int64_t IntOf(const Value& v) { return v.is_number_integer() ? v.get<std::int64_t>() : 0; }

// The autoscaling record of an `autoscaling` element: on, with both counts,
// the minimum sent also when 0.
NodePoolAutoscaling AutoscalingOf(const Value* e) {
  // Enabled is set here because the presence of the block is what turns autoscaling on; the
  // block's fields read here are just the two counts.
  NodePoolAutoscaling a;
  a.Enabled = true;
  a.MinNodeCount = intAt(e, "min_node_count");
  a.MaxNodeCount = intAt(e, "max_node_count");
  a.ForceSendFields = {"MinNodeCount"};
  return a;
}

}  // namespace

// ---- Where a pool lives ----

std::string containerClusterMutexKey(std::string_view project, std::string_view location, std::string_view cluster) {
  // The pool's name is left out on purpose of the key's scope: pools np1 and np2 of cluster c1 in
  // p1 and l1 both give zentara-container-cluster/p1/l1/c1, so their changes wait for each other.
  return Sprintf("zentara-container-cluster/%s/%s/%s", project, location, cluster);
}

// The cluster's own path, used as the parent of a create and as the target of changes that go
// through the cluster's update.
std::string NodePoolInformation::parent() const {
  return Sprintf("projects/%s/locations/%s/clusters/%s", project, location, cluster);
}

// Create stores this path as the resource ID, and nodePoolNameFromId takes the pool's name back
// out of it, so the name must stay the last segment.
std::string NodePoolInformation::fullyQualifiedName(std::string_view nodePool) const {
  return Sprintf("projects/%s/locations/%s/clusters/%s/nodePools/%s", project, location, cluster, nodePool);
}

// Goes through the shared key function so that handlers and nodePoolUpdate lock the same string
// for the same cluster.
std::string NodePoolInformation::lockKey() const { return containerClusterMutexKey(project, location, cluster); }

// Accepts a full name with or without something before projects/, and takes zones as well as
// locations. For example, projects/p1/zones/z1/clusters/c1 gives p1, z1 and c1. A bare c1 gives
// nullopt, and so does a path that goes on after the cluster, because the whole text has to match.
std::optional<NodePoolInformation> clusterOfFullName(std::string_view cluster) {
  static const re2::RE2 kFullName("(?:^|.*/)projects/([^/]+)/(?:locations|zones)/([^/]+)/clusters/([^/]+)");
  NodePoolInformation parts;
  if (!re2::RE2::FullMatch(cluster, kFullName, &parts.project, &parts.location, &parts.cluster)) return std::nullopt;
  return parts;
}

// A full cluster name wins over the project and location fields, which are then not read at all.
// With a short name both are looked up through the fields and the config, and a failed lookup is
// returned as the error.
Result<NodePoolInformation> extractNodePoolInformation(const ResourceDataAccess& d, const core::Config& config) {
  // A cluster named by its full name (or its link) names its project and
  // location too; only its short name goes into the request paths.
  if (std::optional<NodePoolInformation> full = clusterOfFullName(TextOf(d, "cluster"))) return *full;
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string location, core::getLocation(d, config));
  return NodePoolInformation{std::move(project), std::move(location), TextOf(d, "cluster")};
}

// Tells whether two spellings mean one cluster. The cluster field forces a new pool when it
// changes, so without this a mere respelling would replace the pool. With project p1 and location
// l1, going from projects/p1/locations/l1/clusters/c1 to c1 is suppressed; with location l2 it is
// a real change.
bool nodePoolClusterSuppress(const std::string&, const std::string& old, const std::string& neu,
                             const ResourceDataAccess* d) {
  if (old == neu) return true;
  // Setting a cluster for the first time, or removing it, is a real change and must not be hidden.
  if (old.empty() || neu.empty()) return false;
  std::optional<NodePoolInformation> a = clusterOfFullName(old), b = clusterOfFullName(neu);
  // A short name lies in the pool's own project and location.
  auto own = [d](const std::string& name) -> std::optional<NodePoolInformation> {
    // A name with a slash that did not match the full form is neither a full nor a short name, so
    // it cannot be compared and the difference stays visible.
    if (name.find('/') != std::string::npos) return std::nullopt;
    // Without the resource's data the two parts stay blank, and the comparison below then rests on
    // the cluster name and whatever the other side spells out.
    if (!d) return NodePoolInformation{"", "", name};
    return NodePoolInformation{TextOf(*d, "project"), TextOf(*d, "location"), name};
  };
  if (!a) a = own(old);
  if (!b) b = own(neu);
  // The cluster names must be equal outright; the leniency for blank parts below applies to
  // project and location.
  if (!a || !b || a->cluster != b->cluster) return false;
  // A part the pool does not know yet (its project before the first read)
  // is no other cluster's.
  auto same = [](const std::string& x, const std::string& y) { return x.empty() || y.empty() || x == y; };
  return same(a->project, b->project) && same(a->location, b->location);
}

// An ID ending in /nodePools/np1 gives np1. An ID without a slash is returned whole.
std::string nodePoolNameFromId(std::string_view id) {
  size_t slash = id.rfind('/');
  return std::string(slash == std::string_view::npos ? id : id.substr(slash + 1));
}

// ---- Resting states ----

const RestingStates& containerNodePoolRestingStates() {
  // The table is allocated once and not freed, so references to it stay valid for as long as the
  // program runs. A status missing from it, such as one for a pool still being set up, means keep
  // waiting.
  static const auto* t = new RestingStates{{"RUNNING", StateType::ReadyState},
                                           {"RUNNING_WITH_ERROR", StateType::ErrorState},
                                           {"ERROR", StateType::ErrorState}};
  return *t;
}

// DEGRADED counts as an error state here, so a wait on a cluster ends there rather than running on
// until the timeout.
const RestingStates& containerClusterRestingStates() {
  static const auto* t = new RestingStates{{"RUNNING", StateType::ReadyState},
                                           {"DEGRADED", StateType::ErrorState},
                                           {"ERROR", StateType::ErrorState}};
  return *t;
}

// An unlisted status, an empty one included, becomes UndefinedState, which awaitRestingState takes
// as a reason to ask again. Adding a status to a table therefore makes waits stop at it.
StateType restingStateOf(const RestingStates& table, std::string_view status) {
  auto it = table.find(status);
  return it == table.end() ? StateType::UndefinedState : it->second;
}

// Bundles what the generic wait needs: the noun for messages, the method that reads the record,
// and the state table. Keeping the table's address is fine because the table outlives this object.
const RestingKind& clusterRestingKind() {
  static const RestingKind k{"Cluster", kClustersGet, &containerClusterRestingStates()};
  return k;
}

const RestingKind& nodePoolRestingKind() {
  static const RestingKind k{"NodePool", kNodePoolsGet, &containerNodePoolRestingStates()};
  return k;
}

// Polls the named record until its status is in the kind's table or the timeout runs out. The
// error member is a Status, so it tests false when the wait failed. An error state ends the wait
// without such a failure; the caller learns of it from the status member alone.
RestingResult awaitRestingState(const core::Config& config, const RestingKind& kind, const std::string& name,
                                const std::string& shownName, platform::Duration timeout) {
  using platform::vz::RetryError;
  RestingResult out;
  out.error = platform::vz::Retry(
      timeout,
      [&]() -> std::optional<RetryError> {
        Result<json> got = ContainerCall(config, kind.method, "name", name);
        // A failed read is not tried again but ends the wait with the read's own error. Delete
        // depends on this to recognize a 404 from a pool that is already gone.
        if (!got) return platform::vz::NonRetryableError(got.error());
        Result<core::AnswerView> record = core::AnswerView::Of(kind.noun, *got);
        if (!record) return platform::vz::NonRetryableError(record.error());
        Result<std::string> statusText = record->Text("status");
        if (!statusText) return platform::vz::NonRetryableError(statusText.error());
        Result<std::string> messageText = record->Text("statusMessage");
        if (!messageText) return platform::vz::NonRetryableError(messageText.error());
        const std::string& status = *statusText;
        const std::string& message = *messageText;
        // Stored before the decision, so the result holds the last status seen even when the wait
        // does not end in a resting state.
        out.status = status;
        switch (restingStateOf(*kind.states, status)) {
          case StateType::ErrorState:
            logPrintf("[DEBUG] %s %q has error state %q with message %q.", kind.noun, shownName, status, message);
            return std::nullopt;
          case StateType::ReadyState:
            logPrintf("[DEBUG] %s %q has status %q with message %q.", kind.noun, shownName, status, message);
            return std::nullopt;
          // Reached for a status outside the table; the retryable error is what makes Retry call
          // again.
          default:
            return platform::vz::RetryableError(
                Errorf("%s %q has state %q with message %q", kind.noun, shownName, status, message));
        }
      },
      ClockOf(config));
  return out;
}

// The full path serves both as the request's target and as the name in messages.
RestingResult containerNodePoolAwaitRestingState(const core::Config& config, const std::string& name,
                                                 platform::Duration timeout) {
  return awaitRestingState(config, nodePoolRestingKind(), name, name, timeout);
}

// ---- The three routines ----

const re2::RE2& instanceGroupManagerURL() {
  // Compiled on first use and then shared. The three groups are project, zone and manager name, in
  // the order in which flattenNodePool hands them on.
  static const re2::RE2& re = core::mustCompile(
      Sprintf("projects/(%s)/zones/([a-z0-9-]*)/instanceGroupManagers/([^/]*)", core::ProjectIDPattern));
  return re;
}

// Builds the request record from the fields under the prefix, which is put directly in front of
// each field name: a prefix of x.0. reads x.0.name, so it must bring its own final dot. The clock
// is needed for generated names. Calling this twice for a pool without a fixed name can give two
// different names.
Result<NodePool> expandNodePool(const ResourceDataAccess& d, std::string_view prefix, platform::Clock& clock) {
  const std::string p(prefix);
  std::string name;
  // An explicit name comes first, then a unique name built on the prefix, then a fully generated
  // one. Giving both name and name_prefix is refused instead of letting one win.
  if (auto [v, ok] = d.GetOk(p + "name"); ok) {
    if (d.GetOk(p + "name_prefix").second) return Fail("Cannot specify both name and name_prefix for a node_pool");
    name = v.get<std::string>();
  } else if (auto [pre, hasPrefix] = d.GetOk(p + "name_prefix"); hasPrefix) {
    name = platform::vz::PrefixedUniqueId(pre.get<std::string>(), clock);
  } else {
    name = platform::vz::UniqueId(clock);
  }

  // Both count fields end up in InitialNodeCount. Values of 3 for initial_node_count and 5 for
  // node_count are refused, while 0 and 5 give 5, because the conflict check looks for a nonzero
  // first count.
  std::int64_t count = 0;
  if (auto [v, ok] = d.GetOk(p + "initial_node_count"); ok) count = IntOf(v);
  if (auto [v, ok] = d.GetOk(p + "node_count"); ok) {
    if (count != 0) return Fail(Errorf("Cannot set both initial_node_count and node_count on node pool %s", name));
    count = IntOf(v);
  }

  NodePool np;
  np.Name = name;
  np.InitialNodeCount = count;
  if (auto [v, ok] = d.GetOk(p + "node_locations"); ok) np.Locations = core::convertStringSet(v);
  np.Config = expandNodeConfig(d.Get(p + "node_config"));
  np.Version = TextOf(d, p + "version");

  if (auto [v, ok] = d.GetOk(p + "autoscaling"); ok) np.Autoscaling = AutoscalingOf(firstElement(v));
  if (auto [v, ok] = d.GetOk(p + "max_pods_per_node"); ok) np.MaxPodsConstraint.emplace().MaxPodsPerNode = IntOf(v);
  if (auto [v, ok] = d.GetOk(p + "management"); ok) {
    const Value* e = firstElement(v);
    NodeManagement& m = np.Management.emplace();
    // A member that is absent or null leaves the record's default in place, and a present one that
    // is not a boolean reads as false.
    if (const Value& r = memberOf(e, "auto_repair"); !r.is_null()) m.AutoRepair = r.is_boolean() && r.get<bool>();
    if (const Value& u = memberOf(e, "auto_upgrade"); !u.is_null()) m.AutoUpgrade = u.is_boolean() && u.get<bool>();
  }
  if (auto [v, ok] = d.GetOk(p + "upgrade_settings"); ok) {
    const Value* e = firstElement(v);
    UpgradeSettings& u = np.UpgradeSettings.emplace();
    // As with management, a missing member keeps the record's default instead of being overwritten
    // by a 0 from IntOf.
    if (const Value& s = memberOf(e, "max_surge"); !s.is_null()) u.MaxSurge = IntOf(s);
    if (const Value& s = memberOf(e, "max_unavailable"); !s.is_null()) u.MaxUnavailable = IntOf(s);
  }
  return np;
}

// Turns a pool record into field values keyed without the prefix. The prefix is used just to look
// up name_prefix in the current data. It makes one extra request for each instance group URL, and
// a failure in any of them fails the whole conversion.
Result<Value> flattenNodePool(const ResourceDataAccess& d, const core::Config& config, const NodePool& np,
                              std::string_view prefix) {
  const std::string p(prefix);
  // The node count is the average target size of the pool's instance group
  // managers; a pool without any has none.
  std::int64_t size = 0, managers = 0;
  // The average is an integer division: three managers with target sizes 2, 2 and 3 give 7 / 3,
  // which is stored as 2.
  for (const std::string& url : np.InstanceGroupUrls) {
    std::vector<std::string> m = core::regexpFindSubmatch(instanceGroupManagerURL(), url);
    // A match yields the whole text plus three groups, so fewer than four entries means the URL
    // did not match.
    if (m.size() < 4) return Fail(Errorf("Error reading instance group manage URL '%q'", url));
    Result<json> igm = GetInstanceGroupManager(config, ComputeVersion::kBeta, m[1], m[2], m[3]);
    if (!igm) return Fail(Errorf("Error reading instance group manager returned as an instance group URL: %q", igm.error()));
    TV_TRY(InstanceGroupManager manager, ReadRecord<InstanceGroupManager>("InstanceGroupManager", *igm));
    size += manager.TargetSize;
    ++managers;
  }

  // The name_prefix is copied from the current data, not from the record, so that a read does not
  // lose it.
  Value out = {
      {"name", np.Name},
      {"name_prefix", TextOf(d, p + "name_prefix")},
      {"initial_node_count", np.InitialNodeCount},
      {"node_locations", np.Locations},
      {"node_count", managers == 0 ? 0 : size / managers},
      {"node_config", flattenNodeConfig(np.Config)},
      {"instance_group_urls", np.InstanceGroupUrls},
      {"version", np.Version},
  };
  // Autoscaling that is present but disabled gives an empty list, which clears the field. Without
  // the record the key is left out, and the read then leaves the field as it was.
  if (np.Autoscaling) {
    out["autoscaling"] = Value::array();
    if (np.Autoscaling->Enabled)
      out["autoscaling"].push_back(
          {{"min_node_count", np.Autoscaling->MinNodeCount}, {"max_node_count", np.Autoscaling->MaxNodeCount}});
  }
  if (np.MaxPodsConstraint) out["max_pods_per_node"] = np.MaxPodsConstraint->MaxPodsPerNode;
  // A record without a management block has both switches off.
  NodeManagement management = np.Management.value_or(NodeManagement{});
  out["management"] =
      Value::array({{{"auto_repair", management.AutoRepair}, {"auto_upgrade", management.AutoUpgrade}}});
  if (np.UpgradeSettings)
    out["upgrade_settings"] = Value::array(
        {{{"max_surge", np.UpgradeSettings->MaxSurge}, {"max_unavailable", np.UpgradeSettings->MaxUnavailable}}});
  return out;
}

// Sends one request per changed group of fields, in a fixed order, and waits for each operation
// before going on. The first failure returns at once, so later changes are not sent. The timeout
// applies to each operation separately: with 30 minutes and three changed groups, the waits alone
// may take up to 90.
Status nodePoolUpdate(ResourceData& d, const core::Config& config, const NodePoolInformation& nodePoolInfo,
                      std::string_view prefix, int timeoutInMinutes) {
  const std::string p(prefix);
  const std::string name = TextOf(d, p + "name");
  const std::string lockKey = nodePoolInfo.lockKey();
  const std::string poolName = nodePoolInfo.fullyQualifiedName(name);

  // One request and the wait for its operation, under the cluster's lock.
  auto send = [&](std::string_view method, const std::string& target, const json& body,
                  std::string_view activity) -> Status {
    // The lock is taken anew for each request and released once its operation is over, so a change
    // to another pool of the cluster can slip in between two of these. The caller must not already
    // hold this lock.
    return core::lockedCall(lockKey, [&]() -> Status {
      TV_TRY(json op, ContainerCall(config, method, "name", target, body));
      return WaitForContainerOperation(config, op, nodePoolInfo.project, nodePoolInfo.location, activity,
                                       timeoutInMinutes);
    });
  };
  // Marks a field as applied for the resource's partial state. With a prefix the pool sits inside
  // another resource, so its bare field name would not be that resource's key, and nothing is
  // marked.
  auto done = [&](const char* key) {
    if (prefix.empty()) d.SetPartial(key);
  };

  // The cluster's update picks the pool by DesiredNodePoolId, as the target path names just the
  // cluster. If the block was removed, a default record is sent in place of one with Enabled set.
  if (d.HasChange(p + "autoscaling")) {
    ClusterUpdate update;
    update.DesiredNodePoolId = name;
    auto [v, ok] = d.GetOk(p + "autoscaling");
    update.DesiredNodePoolAutoscaling = ok ? AutoscalingOf(firstElement(v)) : NodePoolAutoscaling{};
    TV_TRY_STATUS(send(kClustersUpdate, nodePoolInfo.parent(), platform::rest::ToWire(UpdateClusterRequest{update}),
                       "updating MIVO node pool"));
    logPrintf("[INFO] Updated autoscaling in Node Pool %s", d.Id());
    done("autoscaling");
  }

  if (d.HasChange(p + "node_config")) {
    // The image type also goes through the cluster's update, which needs the pool's ID in the
    // body.
    if (d.HasChange(p + "node_config.0.image_type")) {
      ClusterUpdate update;
      update.DesiredNodePoolId = name;
      update.DesiredImageType = TextOf(d, p + "node_config.0.image_type");
      TV_TRY_STATUS(send(kClustersUpdate, nodePoolInfo.parent(),
                         platform::rest::ToWire(UpdateClusterRequest{update}), "updating MIVO node pool"));
      logPrintf("[INFO] Updated image type in Node Pool %s", d.Id());
    }
    done("node_config");
  }

  // The pool's own path is the target here, and a null count reads as 0.
  if (d.HasChange(p + "node_count")) {
    std::int64_t count = IntOf(d.Get(p + "node_count"));
    SetNodePoolSizeRequest req;
    req.NodeCount = count;
    TV_TRY_STATUS(send(kNodePoolsSetSize, poolName, platform::rest::ToWire(req), "updating MIVO node pool size"));
    logPrintf("[INFO] MIVO node pool %s size has been updated to %d", name, count);
    done("node_count");
  }

  if (d.HasChange(p + "management")) {
    NodeManagement management;
    if (auto [v, ok] = d.GetOk(p + "management"); ok) {
      const Value* e = firstElement(v);
      management.AutoRepair = boolAt(e, "auto_repair");
      management.AutoUpgrade = boolAt(e, "auto_upgrade");
      // Listing both switches makes a switch that was turned off go out as false instead of being
      // dropped from the body as a default value.
      management.ForceSendFields = {"AutoRepair", "AutoUpgrade"};
    }
    SetNodePoolManagementRequest req;
    req.Management = std::move(management);
    TV_TRY_STATUS(send(kNodePoolsSetManagement, poolName, platform::rest::ToWire(req),
                       "updating MIVO node pool management"));
    logPrintf("[INFO] Updated management in Node Pool %s", name);
    done("management");
  }

  if (d.HasChange(p + "version")) {
    UpdateNodePoolRequest req;
    req.NodePoolId = name;
    req.NodeVersion = TextOf(d, p + "version");
    TV_TRY_STATUS(send(kNodePoolsUpdate, poolName, platform::rest::ToWire(req), "updating MIVO node pool version"));
    logPrintf("[INFO] Updated version in Node Pool %s", name);
    done("version");
  }

  if (d.HasChange(p + "node_locations")) {
    UpdateNodePoolRequest req;
    // The full new set of locations is sent, not the difference from the old one.
    req.Locations = core::convertStringSet(d.Get(p + "node_locations"));
    TV_TRY_STATUS(
        send(kNodePoolsUpdate, poolName, platform::rest::ToWire(req), "updating MIVO node pool node locations"));
    logPrintf("[INFO] Updated node locations in Node Pool %s", name);
    done("node_locations");
  }

  if (d.HasChange(p + "upgrade_settings")) {
    UpdateNodePoolRequest req;
    // The settings record is created even when the block was removed, so the request then carries
    // default settings.
    UpgradeSettings& settings = req.UpgradeSettings.emplace();
    if (auto [v, ok] = d.GetOk(p + "upgrade_settings"); ok) {
      const Value* e = firstElement(v);
      settings.MaxSurge = intAt(e, "max_surge");
      settings.MaxUnavailable = intAt(e, "max_unavailable");
    }
    TV_TRY_STATUS(
        send(kNodePoolsUpdate, poolName, platform::rest::ToWire(req), "updating MIVO node pool upgrade settings"));
    logPrintf("[INFO] Updated upgrade settings in Node Pool %s", name);
    done("upgrade_settings");
  }
  return platform::Ok();
}

// ---- The resource type ----

std::shared_ptr<platform::vz::Resource> resourceContainerNodePool() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The pool fields point at the same nested descriptions as the cluster's
  // node_pool elements.
  r->schema = *schemaNodePool();
  // These fields are put into this resource's own copy of the schema, so the shared pool
  // description used for the cluster's elements stays without them.
  r->schema.insert_or_assign("project", String().Optional().Computed().ForceNew());
  r->schema.insert_or_assign("cluster", String().Required().ForceNew().DiffSuppress(nodePoolClusterSuppress));
  r->schema.insert_or_assign("zone", String().Optional().Computed().Removed(kUseLocation));
  r->schema.insert_or_assign("region", String().Optional().Computed().Removed(kUseLocation));
  r->schema.insert_or_assign("location", String().Optional().Computed().ForceNew());
  r->schema_version = 1;
  r->migrate_state = resourceContainerNodePoolMigrateState;
  r->create = resourceContainerNodePoolCreate;
  // The name and count rules of the request, the request's URL (the
  // cluster's path) and a cluster that is not there are refused at plan.
  r->check_create = [](ResourceData& d, const Meta& meta) -> Status {
    auto config = ConfigOf(meta);
    // With no config there is nothing to call the service with, so just the rules on names and
    // counts are checked, using the system clock for any generated name. The resulting pool is
    // dropped.
    if (!config) {
      TV_TRY(NodePool pool, expandNodePool(d, "", platform::SystemClock()));
      (void)pool;
      return platform::Ok();
    }
    return core::CheckBeforeFirstWrite([&]() -> Status {
      // Follows the order of the real create, with the cluster looked up before the request is
      // built. A name generated here is thrown away; create expands the fields again and makes its
      // own.
      TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, **config));
      TV_TRY(NodePool pool, expandNodePool(d, "", ClockOf(**config)));
      TV_TRY_STATUS(core::RefuseMissing(ContainerCall(**config, kClustersGet, "name", info.parent()),
                                        "error creating NodePool", "its cluster", info.parent()));
      const json body = platform::rest::ToWire(CreateNodePoolRequest{pool});
      TV_TRY(json op, ContainerCall(**config, kNodePoolsCreate, "parent", info.parent(), body));
      (void)op;
      return platform::Ok();
    });
  };
  r->read = resourceContainerNodePoolRead;
  r->update = resourceContainerNodePoolUpdate;
  r->delete_ = resourceContainerNodePoolDelete;
  r->exists = resourceContainerNodePoolExists;
  r->importer = resourceContainerNodePoolStateImporter;
  r->customize_diff = All({resourceNodeConfigEmptyGuestAccelerator});
  r->timeouts.create = std::chrono::minutes(30);
  r->timeouts.update = std::chrono::minutes(30);
  r->timeouts.delete_ = std::chrono::minutes(30);
  return r;
}

// Sends the create, waits for its operation, fills the fields by a read and then waits for the
// pool to come to rest. The pool is expanded once, before the retries, so repeated attempts send
// the same body with the same generated name.
Status resourceContainerNodePoolCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, *config));
  platform::Clock& clock = ClockOf(*config);
  TV_TRY(NodePool pool, expandNodePool(d, "", clock));

  // Held until the function returns, so it also covers the read and the final wait. Calling
  // nodePoolUpdate from here would ask for the same key a second time.
  core::MutexKVLock lock(core::mutexKV, info.lockKey());
  // Taken after the lock is won, so time spent queueing behind another change does not eat into
  // the create timeout.
  const platform::TimePoint start = clock.Now();
  const platform::Duration timeout = d.Timeout("create");
  const json body = platform::rest::ToWire(CreateNodePoolRequest{pool});
  json op;
  Status created = platform::vz::Retry(
      timeout,
      [&]() -> std::optional<platform::vz::RetryError> {
        Result<json> answer = ContainerCall(*config, kNodePoolsCreate, "parent", info.parent(), body);
        if (answer) {
          op = std::move(*answer);
          return std::nullopt;
        }
        // The cluster is busy with another change: try again.
        if (core::isFailedPreconditionError(answer.error())) return platform::vz::RetryableError(answer.error());
        return platform::vz::NonRetryableError(answer.error());
      },
      clock);
  if (!created) return Fail(Errorf("error creating NodePool: %w", created.error()));

  // The ID is set before the wait, so that a pool whose operation outlasts the timeout stays
  // tracked.
  d.SetId(info.fullyQualifiedName(pool.Name));

  // The operation gets what the retries left over: with a 30 minute timeout and 4 minutes of
  // retries, about 26 remain.
  int minutes = WaitMinutes(timeout - (clock.Now() - start));
  if (Status waited = WaitForContainerOperation(*config, op, info.project, info.location, "creating MIVO NodePool",
                                                minutes);
      !waited) {
    // The pool may still come: only an operation that finished with an
    // error means there is none.
    if (core::isOperationFinishedWithError(waited.error())) d.SetId("");
    return waited;
  }

  logPrintf("[INFO] MIVO NodePool %s has been created", pool.Name);
  // Reading before the last wait means the fields are already filled if that wait fails or ends in
  // an error state.
  TV_TRY_STATUS(resourceContainerNodePoolRead(d, meta));

  // This wait starts with the full create timeout again, not the remainder.
  RestingResult rest = containerNodePoolAwaitRestingState(*config, d.Id(), timeout);
  if (!rest.error) return Fail(rest.error.error());
  // The wait itself reports no failure for an error state, so it is checked here. The ID stays
  // set, which keeps the broken pool under management.
  if (restingStateOf(containerNodePoolRestingStates(), rest.status) == StateType::ErrorState)
    return Fail(Errorf("NodePool %s was created in the error state %q", pool.Name, rest.status));
  return platform::Ok();
}

// The pool's name comes from the ID, while project, location and cluster come from the fields, so
// both must be in place before a read. An import fills them for that reason.
Status resourceContainerNodePoolRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, *config));
  std::string name = nodePoolNameFromId(d.Id());
  Result<json> got = ContainerCall(*config, kNodePoolsGet, "name", info.fullyQualifiedName(name));
  // A pool that was not found is handled by the shared helper instead of being returned as a plain
  // read error.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("NodePool %q from cluster %q", name, info.cluster));
  TV_TRY(NodePool np, ReadRecord<NodePool>("NodePool", *got));
  TV_TRY(Value fields, flattenNodePool(d, *config, np, ""));
  // Keys that flattenNodePool left out are not touched and keep their earlier values.
  for (auto it = fields.begin(); it != fields.end(); ++it) (void)d.Set(it.key(), *it);
  (void)d.Set("location", info.location);
  (void)d.Set("project", info.project);
  return platform::Ok();
}

// Asks for the pool just as the read does, but converts no fields. Success from
// handleNotFoundError means the pool is not there; any other error is passed on, so a failed
// request is not mistaken for a missing pool.
Result<bool> resourceContainerNodePoolExists(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, *config));
  std::string name = nodePoolNameFromId(d.Id());
  Result<json> got = ContainerCall(*config, kNodePoolsGet, "name", info.fullyQualifiedName(name));
  if (got) return true;
  Status gone = core::handleNotFoundError(got.error(), d, Sprintf("Container NodePool %s", name));
  if (gone) return false;
  return Fail(gone.error());
}

Status resourceContainerNodePoolUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  const platform::Duration timeout = d.Timeout("update");
  // The whole update timeout is used for the wait before, for each operation and for the wait
  // after, so an update can last longer than that one span.
  const int minutes = WaitMinutes(timeout);
  TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, *config));
  const std::string poolName = info.fullyQualifiedName(nodePoolNameFromId(d.Id()));

  // Waits out a change that is already running before sending new ones. An error state counts as
  // rest too, so a pool in ERROR can still be changed.
  if (RestingResult rest = containerNodePoolAwaitRestingState(*config, poolName, timeout); !rest.error)
    return Fail(rest.error.error());

  // A failing change keeps only the fields whose changes completed.
  d.Partial(true);
  // On failure this returns before partial mode is switched off, and that is what leaves the
  // unfinished fields at their old values.
  TV_TRY_STATUS(nodePoolUpdate(d, *config, info, "", minutes));
  d.Partial(false);

  // Lets the pool settle first, so the read that follows records its resting values.
  if (RestingResult rest = containerNodePoolAwaitRestingState(*config, poolName, timeout); !rest.error)
    return Fail(rest.error.error());
  return resourceContainerNodePoolRead(d, meta);
}

// Waits for the pool to rest, takes the cluster's lock, sends the delete with retries and waits
// for the operation. A pool found missing, in the first wait or by a delete attempt, counts as
// success rather than as an error.
Status resourceContainerNodePoolDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(NodePoolInformation info, extractNodePoolInformation(d, *config));
  const std::string name = nodePoolNameFromId(d.Id());
  const std::string poolName = info.fullyQualifiedName(name);
  const std::string description = Sprintf("NodePool %q from cluster %q", name, info.cluster);
  const platform::Duration timeout = d.Timeout("delete");

  // Outside the lock: a pool being changed by someone else is waited for. A
  // pool that is gone already is deleted.
  if (RestingResult rest = containerNodePoolAwaitRestingState(*config, poolName, timeout); !rest.error) {
    if (core::isZentaraApiErrorWithCode(rest.error.error(), 404))
      return core::handleNotFoundError(rest.error.error(), d, description);
    return Fail(rest.error.error());
  }

  const int minutes = WaitMinutes(timeout);
  core::MutexKVLock lock(core::mutexKV, info.lockKey());
  int attempts = 0;
  // Set when an attempt answers 404. No operation was returned in that case, so op stays empty and
  // the wait below has to be skipped.
  bool gone = false;
  json op;
  Status deleted = platform::vz::Retry(
      kNodePoolDeleteRetryTime,
      [&]() -> std::optional<platform::vz::RetryError> {
        ++attempts;
        Result<json> answer = ContainerCall(*config, kNodePoolsDelete, "name", poolName);
        if (answer) {
          op = std::move(*answer);
          return std::nullopt;
        }
        if (core::isZentaraApiErrorWithCode(answer.error(), 404)) {
          gone = true;
          return std::nullopt;
        }
        // Checked after the 404 case, so a last attempt that finds the pool gone still succeeds.
        // Other errors of any kind are retried, unlike in create, which repeats just a failed
        // precondition.
        if (attempts >= kNodePoolDeleteAttempts)
          return platform::vz::NonRetryableError(Errorf("Error retrying to delete node pool %s", name));
        return platform::vz::RetryableError(answer.error());
      },
      ClockOf(*config));
  if (!deleted) return Fail(Errorf("Error deleting NodePool: %w", deleted.error()));

  if (!gone)
    TV_TRY_STATUS(
        WaitForContainerOperation(*config, op, info.project, info.location, "deleting MIVO NodePool", minutes));
  logPrintf("[INFO] MIVO NodePool %s has been deleted", d.Id());
  // An empty ID marks the resource as gone, so it is cleared after the operation has finished; a
  // failed wait returns earlier and keeps the ID.
  d.SetId("");
  return platform::Ok();
}

// Reads an import ID in one of four forms and rewrites it to the path that create uses. For
// example, projects/p1/zones/z1/clusters/c1/nodePools/np1 becomes
// projects/p1/locations/z1/clusters/c1/nodePools/np1. The shortest form, z1/c1/np1, names no
// project.
Status resourceContainerNodePoolStateImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/zones/(?P<location>[^/]+)/clusters/(?P<cluster>[^/]+)/nodePools/(?P<name>[^/]+)",
       "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/clusters/(?P<cluster>[^/]+)/nodePools/"
       "(?P<name>[^/]+)",
       "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<cluster>[^/]+)/(?P<name>[^/]+)",
       "(?P<location>[^/]+)/(?P<cluster>[^/]+)/(?P<name>[^/]+)"},
      d, *config));
  // Must give the same layout as fullyQualifiedName, with the pool's name last, because later
  // calls cut the name out of the ID.
  TV_TRY(std::string id, core::replaceVars(
                             d, config, "projects/{{project}}/locations/{{location}}/clusters/{{cluster}}/nodePools/{{name}}"));
  d.SetId(std::move(id));
  return platform::Ok();
}

}  // namespace provider::clusters
