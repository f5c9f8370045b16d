// The cluster's update: a fixed list of field groups tested in order, each
// changed group one request (and its operation wait) under the cluster's
// lock, its keys marked for partial state once it completed; the pools
// listed in the cluster through the node-pool change applier; then the
// resting wait and the read.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "platform/version.h"
#include "platform/vz/set.h"
#include "provider/clusters/block_values.h"
#include "provider/clusters/container_calls.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::clusters {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using provider::core::logPrintf;

namespace {

// These five groups have request methods of their own; the other groups set fields of one
// ClusterUpdate and go out through kClustersUpdate.
constexpr std::string_view kSetMaintenancePolicy = "projects.locations.clusters.setMaintenancePolicy";
constexpr std::string_view kSetLegacyAbac = "projects.locations.clusters.setLegacyAbac";
constexpr std::string_view kSetNetworkPolicy = "projects.locations.clusters.setNetworkPolicy";
constexpr std::string_view kSetMasterAuth = "projects.locations.clusters.setMasterAuth";
constexpr std::string_view kSetResourceLabels = "projects.locations.clusters.setResourceLabels";

// The exact name looked for in step 14, sent there as the pool id, and the last part of the path
// deleted in step 21.
constexpr char kDefaultPool[] = "default-pool";
// Returned from step 14 in two cases: the cluster lists no pools, or none of the listed pools has
// the default name.
constexpr char kNoDefaultPool[] =
    "node_version was updated but default-pool was not found. To update the version for a non-default pool, use "
    "the version attribute on that pool.";

// A switch record that keeps its value on the wire when it is false. Without the name in
// ForceSendFields a false would be left out and the request would carry an empty record; with it,
// turning a switch off sends {"enabled": false}.
EnabledRecord ClusterUpdateAlwaysSent(bool enabled) {
  EnabledRecord r;
  r.Enabled = enabled;
  r.ForceSendFields = {"Enabled"};
  return r;
}

// The number of listed pools, read from the list's count key. A value that is not an integer
// counts as zero, so callers can loop or test for an empty list without a separate check.
std::int64_t PoolCount(const ResourceData& d) {
  Value n = d.Get("node_pool.#");
  return n.is_number_integer() ? n.get<std::int64_t>() : 0;
}

// The members of a set value as texts.
std::set<std::string> Members(const Value& set) {
  // Going through std::set drops order and duplicates, so two location lists compare equal when
  // they hold the same zones in a different order.
  std::vector<std::string> texts = core::convertStringSet(set);
  return {texts.begin(), texts.end()};
}

}  // namespace

// Runs the groups strictly in the order written and returns at the first failure. The return
// happens while partial mode is on, so the groups marked by then are stored with their new values,
// the failed group and the later ones keep their old ones, and the next plan shows them as changes
// again. A new group needs the same three parts: a change test, a request through locked, and
// SetPartial after it has succeeded.
Status resourceContainerClusterUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* configPtr, ConfigOf(meta));
  const core::Config& config = *configPtr;
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string location, core::getLocation(d, config));
  const std::string clusterName = TextOf(d, "name");
  // The timeout applies to each wait separately: both resting waits get it whole, and each
  // operation wait gets it in minutes. An update that changes several groups can therefore take
  // longer in total than the configured time.
  const platform::Duration timeout = d.Timeout("update");
  const int timeoutInMinutes = WaitMinutes(timeout);

  // A cluster at rest in an error state is updated like a ready one.
  if (RestingResult rest = containerClusterAwaitRestingState(config, project, location, clusterName, timeout);
      !rest.error)
    return Fail(rest.error.error());

  // From here until Partial(false) an early return stores just the keys passed to SetPartial. The
  // waits and lookups above come first because a failure there has changed nothing.
  d.Partial(true);

  // The lock key and the full name come from the same three parts. The key must be the one other
  // changes to this cluster use, or they would not wait for each other; the name fills the
  // request's "name" parameter.
  const std::string lockKey = containerClusterMutexKey(project, location, clusterName);
  const std::string name = containerClusterFullName(project, location, clusterName);

  // One request on the cluster and the wait for its operation.
  auto call = [&](std::string_view method, const json& body, std::string_view label) -> Status {
    // This helper does not take the lock; callers wrap it in locked. As the operation wait is
    // inside too, the lock is held until the cloud has finished the change and not just accepted
    // it.
    TV_TRY(json op, ContainerCall(config, method, "name", name, body));
    return WaitForContainerOperation(config, op, project, location, label, timeoutInMinutes);
  };
  // The body is turned into JSON at once and moved into the returned function, so the
  // ClusterUpdate may change or go out of scope before the call. The function still refers to call
  // and to the label's text, so it must run within this update, and the labels passed here are
  // literals.
  auto updateFunc = [&](const ClusterUpdate& update, std::string_view label) -> std::function<Status()> {
    json body = platform::rest::ToWire(UpdateClusterRequest{update});
    return [&call, body = std::move(body), label]() { return call(kClustersUpdate, body, label); };
  };
  // The lock is taken for one function at a time and released between groups, so another change to
  // this cluster can run between two steps.
  auto locked = [&](const std::function<Status()>& f) { return core::lockedCall(lockKey, f); };

  // 1. Master authorized networks.
  if (d.HasChange("master_authorized_networks_config")) {
    // There is no GetOk test here, unlike the add-ons: a removed block goes through the expand
    // function as well, and a request goes out either way.
    ClusterUpdate u;
    u.DesiredMasterAuthorizedNetworksConfig =
        expandMasterAuthorizedNetworksConfig(d.Get("master_authorized_networks_config"));
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster master authorized networks")));
    logPrintf("[INFO] MIVO cluster %s master authorized networks config has been updated", d.Id());
    // Marked after the request and its wait have succeeded. Marking it earlier would store the new
    // value even when the cloud refused it.
    d.SetPartial("master_authorized_networks_config");
  }

  // 2. Add-ons; a removed block sends nothing.
  if (d.HasChange("addons_config")) {
    // With the block gone the key is not marked either; its new value is kept once the whole
    // update reaches Partial(false).
    if (auto [v, ok] = d.GetOk("addons_config"); ok) {
      ClusterUpdate u;
      u.DesiredAddonsConfig = expandClusterAddonsConfig(v);
      TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster addons")));
      logPrintf("[INFO] MIVO cluster %s addons have been updated", d.Id());
      d.SetPartial("addons_config");
    }
  }

  // 3. Cluster-wide autoscaling.
  if (d.HasChange("cluster_autoscaling")) {
    ClusterUpdate u;
    u.DesiredClusterAutoscaling = expandClusterAutoscaling(d.Get("cluster_autoscaling"), d);
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster autoscaling")));
    logPrintf("[INFO] MIVO cluster %s's cluster-wide autoscaling has been updated", d.Id());
    d.SetPartial("cluster_autoscaling");
  }

  // 4. Binary authorization: false goes out as false.
  if (d.HasChange("enable_binary_authorization")) {
    const bool enabled = FlagOf(d, "enable_binary_authorization");
    ClusterUpdate u;
    // Switched from true to false, this sends {"desiredBinaryAuthorization": {"enabled": false}};
    // the forced field is what makes the switch-off reach the cloud.
    u.DesiredBinaryAuthorization = ClusterUpdateAlwaysSent(enabled);
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO binary authorization")));
    logPrintf("[INFO] MIVO cluster %s's binary authorization has been updated to %v", d.Id(), enabled);
    d.SetPartial("enable_binary_authorization");
  }

  // 5. Shielded nodes.
  if (d.HasChange("enable_shielded_nodes")) {
    const bool enabled = FlagOf(d, "enable_shielded_nodes");
    ClusterUpdate u;
    u.DesiredShieldedNodes = ClusterUpdateAlwaysSent(enabled);
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO shielded nodes")));
    logPrintf("[INFO] MIVO cluster %s's shielded nodes has been updated to %v", d.Id(), enabled);
    d.SetPartial("enable_shielded_nodes");
  }

  // 6. Intra-node visibility.
  if (d.HasChange("enable_intranode_visibility")) {
    const bool enabled = FlagOf(d, "enable_intranode_visibility");
    ClusterUpdate u;
    u.DesiredIntraNodeVisibilityConfig = ClusterUpdateAlwaysSent(enabled);
    std::function<Status()> send = updateFunc(u, "updating MIVO Intra Node Visibility");
    // The wrapper puts the two debug lines inside the lock, so "updating" is logged once the lock
    // is held and "done" once the operation has finished.
    TV_TRY_STATUS(locked([&]() -> Status {
      logPrintf("[DEBUG] updating enable_intranode_visibility");
      TV_TRY_STATUS(send());
      logPrintf("[DEBUG] done updating enable_intranode_visibility");
      return platform::Ok();
    }));
    logPrintf("[INFO] MIVO cluster %s Intra Node Visibility has been updated to %v", d.Id(), enabled);
    d.SetPartial("enable_intranode_visibility");
  }

  // 7. Maintenance policy. The live cluster is read first (outside the
  // lock) for its resource version and exclusions; when that read fails the
  // step fails, rather than send a policy that would drop the exclusions.
  if (d.HasChange("maintenance_policy")) {
    Result<std::optional<MaintenancePolicy>> live = readLiveMaintenancePolicy(d, config);
    if (!live)
      return Fail(Errorf("error reading the maintenance policy of MIVO cluster %s: %w", clusterName, live.error()));
    SetMaintenancePolicyRequest req;
    // The live policy supplies what the configuration does not hold. With a live resource version
    // of v7 and a "holidays" exclusion, changing the daily window from 03:00 to 05:00 sends the
    // new start time together with v7 and that exclusion.
    req.MaintenancePolicy = expandMaintenancePolicy(d, *live);
    const json body = platform::rest::ToWire(req);
    TV_TRY_STATUS(locked([&] { return call(kSetMaintenancePolicy, body, "updating MIVO cluster maintenance policy"); }));
    logPrintf("[INFO] MIVO cluster %s maintenance policy has been updated", d.Id());
    d.SetPartial("maintenance_policy");
  }

  // 8. Node locations: first the union of the old and new locations, then,
  // when it differs, the new ones; a zonal cluster's own zone is always in
  // the list.
  if (d.HasChange("node_locations")) {
    // The field's schema is needed below to put both lists into the order of the node_locations
    // set.
    const platform::vz::Schema& field = d.Fields().at("node_locations");
    auto [stored, configured] = d.GetChange("node_locations");
    // The check looks at the configured zones and comes before both requests of this group, so a
    // configuration that names the cluster's own zone changes no locations. Groups before this one
    // have been applied by then.
    const std::set<std::string> wanted = Members(configured);
    if (wanted.contains(location))
      return Fail("for multi-zonal clusters, node_locations should not contain the primary 'zone'");
    // For a cluster in zone a with stored {b, c} and configured {b}, first becomes {a, b, c} and
    // second {a, b}, which takes two requests. With nothing stored and {b} configured both are {a,
    // b}, and one request is enough.
    Value first = Value::array();
    for (const Value* set : {&stored, &configured})
      if (set->is_array())
        for (const Value& v : *set) first.push_back(v);
    Value second = configured.is_array() ? configured : Value::array();
    // The user may not list the cluster's own zone, so it is added here to both lists; leaving it
    // out would ask the cloud for a list without it. A location that is not a zone adds nothing.
    if (core::isZone(location)) {
      first.push_back(location);
      second.push_back(location);
    }
    // Normalising also removes the duplicates of the union: b, c, b and a become three entries.
    first = platform::vz::NormaliseSet(field, first);
    second = platform::vz::NormaliseSet(field, second);
    const std::vector<std::string> firstList = core::convertStringSet(first);

    ClusterUpdate u;
    u.DesiredLocations = firstList;
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster node locations")));
    // The first request removes no stored location. The second one does, and it is sent after the
    // first one's operation has completed, under a new hold of the lock.
    if (Members(second) != Members(first)) {
      ClusterUpdate removal;
      removal.DesiredLocations = core::convertStringSet(second);
      TV_TRY_STATUS(locked(updateFunc(removal, "updating MIVO cluster node locations")));
    }
    logPrintf("[INFO] MIVO cluster %s node locations have been updated to %v", d.Id(), firstList);
    d.SetPartial("node_locations");
  }

  // 9. Legacy ABAC.
  if (d.HasChange("enable_legacy_abac")) {
    const bool enabled = FlagOf(d, "enable_legacy_abac");
    SetLegacyAbacRequest req;
    req.Enabled = enabled;
    const json body = platform::rest::ToWire(req);
    TV_TRY_STATUS(locked([&]() -> Status {
      logPrintf("[DEBUG] updating enable_legacy_abac");
      TV_TRY_STATUS(call(kSetLegacyAbac, body, "updating MIVO legacy ABAC"));
      logPrintf("[DEBUG] done updating enable_legacy_abac");
      return platform::Ok();
    }));
    logPrintf("[INFO] MIVO cluster %s legacy ABAC has been updated to %v", d.Id(), enabled);
    d.SetPartial("enable_legacy_abac");
  }

  // 10. Logging and monitoring go together, both from the configuration.
  if (d.HasChange("monitoring_service") || d.HasChange("logging_service")) {
    ClusterUpdate u;
    // A change of one service sends both. With logging set to "none" and monitoring untouched, the
    // request carries "none" and the present monitoring service.
    u.DesiredLoggingService = TextOf(d, "logging_service");
    u.DesiredMonitoringService = TextOf(d, "monitoring_service");
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO logging+monitoring service")));
    logPrintf("[INFO] MIVO cluster %s: logging service has been updated to %s, monitoring service has been updated "
              "to %s",
              d.Id(), u.DesiredLoggingService, u.DesiredMonitoringService);
    d.SetPartial("logging_service");
    d.SetPartial("monitoring_service");
  }

  // 11. Network policy.
  if (d.HasChange("network_policy")) {
    SetNetworkPolicyRequest req;
    // A disabled policy goes out as an empty networkPolicy record, which is how this request turns
    // it off.
    req.NetworkPolicy = expandNetworkPolicy(d.Get("network_policy"));
    const json body = platform::rest::ToWire(req);
    TV_TRY_STATUS(locked([&]() -> Status {
      logPrintf("[DEBUG] updating network_policy");
      TV_TRY_STATUS(call(kSetNetworkPolicy, body, "updating MIVO cluster network policy"));
      logPrintf("[DEBUG] done updating network_policy");
      return platform::Ok();
    }));
    logPrintf("[INFO] Network policy for MIVO cluster %s has been updated", d.Id());
    d.SetPartial("network_policy");
  }

  // 12. The listed pools, one after another; each takes the lock itself for
  // each of its requests.
  if (const std::int64_t pools = PoolCount(d); pools > 0) {
    for (std::int64_t i = 0; i < pools; ++i) {
      // Every listed pool is handed over on each update, changed or not, and the pool routine
      // finds the differences itself. The prefix, such as "node_pool.1.", tells it which entry's
      // fields to read.
      TV_TRY(NodePoolInformation info, extractNodePoolInformationFromCluster(d, config, clusterName));
      TV_TRY_STATUS(nodePoolUpdate(d, config, info, Sprintf("node_pool.%d.", i), timeoutInMinutes));
    }
    // Marked here after the last pool; when one pool fails the loop ends and the remaining pools
    // are not tried.
    d.SetPartial("node_pool");
  }

  // 13. The master version is only ever raised.
  if (d.HasChange("min_master_version")) {
    const std::string wanted = TextOf(d, "min_master_version");
    TV_TRY(platform::Version desired, platform::Version::Parse(wanted));
    TV_TRY(platform::Version current, platform::Version::Parse(TextOf(d, "master_version")));
    // Compared as versions, not as texts. Against a master at 1.16.8-x.3, a minimum of 1.16 is
    // lower and sends nothing, while 1.16.8 is higher, because a release ranks above its own
    // pre-release. A text such as "latest" fails to parse and ends the update before this point.
    if (current.LessThan(desired)) {
      ClusterUpdate u;
      u.DesiredMasterVersion = wanted;
      TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO master version")));
      logPrintf("[INFO] MIVO cluster %s: master has been updated to %s", d.Id(), wanted);
    }
    // Marked even when no request was needed, so that a lower minimum is stored and does not come
    // back as a change in the next plan.
    d.SetPartial("min_master_version");
  }

  // 14. The node version of the pool named "default-pool".
  if (d.HasChange("node_version")) {
    const std::int64_t pools = PoolCount(d);
    if (pools == 0) return Fail(kNoDefaultPool);
    bool found = false;
    const std::string version = TextOf(d, "node_version");
    for (std::int64_t i = 0; i < pools; ++i) {
      // Pools are found by name, not by position, so the default pool may stand anywhere in the
      // list.
      if (TextOf(d, Sprintf("node_pool.%d.name", i)) != kDefaultPool) continue;
      found = true;
      ClusterUpdate u;
      u.DesiredNodeVersion = version;
      u.DesiredNodePoolId = kDefaultPool;
      TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO default node pool node version")));
      logPrintf("[INFO] MIVO cluster %s: default node pool has been updated to %s", d.Id(), version);
    }
    if (!found) return Fail(kNoDefaultPool);
    d.SetPartial("node_version");
  }

  // 15. Of the node configuration only the image type changes in place.
  if (d.HasChange("node_config")) {
    if (d.HasChange("node_config.0.image_type")) {
      ClusterUpdate u;
      u.DesiredImageType = TextOf(d, "node_config.0.image_type");
      TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO image type")));
      logPrintf("[INFO] MIVO cluster %s: image type has been updated to %s", d.Id(), u.DesiredImageType);
    }
    // Marked whether or not the image type was the part that changed, since no other field of the
    // block is sent from here.
    d.SetPartial("node_config");
  }

  // 16. Master auth; without a block the user name goes back to "admin".
  if (d.HasChange("master_auth")) {
    SetMasterAuthRequest req;
    req.Action = "SET_USERNAME";
    if (auto [v, ok] = d.GetOk("master_auth"); ok) req.Update = expandMasterAuth(v);
    // The fallback covers both a missing block and an expand function that returns nothing. It
    // sends the user name alone, with no password.
    if (!req.Update) req.Update.emplace().Username = "admin";
    const json body = platform::rest::ToWire(req);
    TV_TRY_STATUS(locked([&] { return call(kSetMasterAuth, body, "updating master auth"); }));
    // The line names the cluster and leaves out the values, because the block holds a password.
    logPrintf("[INFO] MIVO cluster %s: master auth has been updated", d.Id());
    d.SetPartial("master_auth");
  }

  // 17. Vertical pod autoscaling; a removed block turns it off (the empty
  // record), since the cluster would otherwise keep it on for good.
  if (d.HasChange("vertical_pod_autoscaling")) {
    ClusterUpdate u;
    u.DesiredVerticalPodAutoscaling = expandVerticalPodAutoscaling(d.Get("vertical_pod_autoscaling"));
    // The record is sent empty, without ForceSendFields, so the body has
    // "desiredVerticalPodAutoscaling": {}. Leaving the member unset would drop it from the request
    // altogether.
    if (!u.DesiredVerticalPodAutoscaling) u.DesiredVerticalPodAutoscaling.emplace();
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster vertical pod autoscaling")));
    logPrintf("[INFO] MIVO cluster %s vertical pod autoscaling has been updated", d.Id());
    d.SetPartial("vertical_pod_autoscaling");
  }

  // 18. Pod security policy; a removed block turns it off.
  if (d.HasChange("pod_security_policy_config")) {
    ClusterUpdate u;
    u.DesiredPodSecurityPolicyConfig = expandPodSecurityPolicyConfig(d.Get("pod_security_policy_config"));
    if (!u.DesiredPodSecurityPolicyConfig) {
      u.DesiredPodSecurityPolicyConfig.emplace();
      // In contrast to the pod autoscaling above, the false is written out here and the body has
      // {"enabled": false}.
      u.DesiredPodSecurityPolicyConfig->ForceSendFields = {"Enabled"};
    }
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster pod security policy config")));
    logPrintf("[INFO] MIVO cluster %s pod security policy config has been updated", d.Id());
    d.SetPartial("pod_security_policy_config");
  }

  // 19. Workload identity; a removed block sends the empty namespace.
  if (d.HasChange("workload_identity_config")) {
    ClusterUpdate u;
    if (auto [v, ok] = d.GetOk("workload_identity_config"); ok) {
      u.DesiredWorkloadIdentityConfig = expandWorkloadIdentityConfig(v);
    } else {
      WorkloadIdentityConfig& none = u.DesiredWorkloadIdentityConfig.emplace();
      // An empty text would be left out of the request like a false; forcing the field sends
      // "identityNamespace" with an empty value.
      none.ForceSendFields = {"IdentityNamespace"};
    }
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster workload identity config")));
    logPrintf("[INFO] MIVO cluster %s workload identity config has been updated", d.Id());
    d.SetPartial("workload_identity_config");
  }

  // 20. Labels, with the fingerprint of the last read.
  if (d.HasChange("resource_labels")) {
    SetLabelsRequest req;
    // The whole configured map is sent, not just the labels that differ.
    req.ResourceLabels = core::expandStringMap(d, "resource_labels");
    req.LabelFingerprint = TextOf(d, "label_fingerprint");
    const json body = platform::rest::ToWire(req);
    TV_TRY_STATUS(locked([&] { return call(kSetResourceLabels, body, "updating MIVO resource labels"); }));
    d.SetPartial("resource_labels");
  }

  // 21. The default pool's removal, under the lock like the create's (so a
  // pool change of this cluster waits for it); a pool that is gone already
  // is no failure.
  if (d.HasChange("remove_default_node_pool") && FlagOf(d, "remove_default_node_pool")) {
    const std::string pool = Sprintf("%s/nodePools/%s", name, kDefaultPool);
    Status removed = locked([&]() -> Status {
      Result<json> op = ContainerCall(config, kNodePoolsDelete, "name", pool);
      if (!op) {
        // A 404 counts as success when the delete request itself returns it. An error from the
        // operation wait below is still a failure.
        if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
          logPrintf("[WARN] Container cluster %q default node pool already removed, no change", d.Id());
          return platform::Ok();
        }
        return Fail(op.error());
      }
      return WaitForContainerOperation(config, *op, project, location, "removing default node pool",
                                       timeoutInMinutes);
    });
    // The result is kept in a variable instead of going through TV_TRY_STATUS so that this prefix
    // can be added. The flag has no SetPartial; its new value is stored when the update reaches
    // Partial(false).
    if (!removed) return Fail(Errorf("Error deleting default node pool: %w", removed.error()));
  }

  // 22. Resource usage export.
  if (d.HasChange("resource_usage_export_config")) {
    ClusterUpdate u;
    u.DesiredResourceUsageExportConfig = expandResourceUsageExportConfig(d.Get("resource_usage_export_config"));
    TV_TRY_STATUS(locked(updateFunc(u, "updating MIVO cluster resource usage export config")));
    logPrintf("[INFO] MIVO cluster %s resource usage export config has been updated", d.Id());
    d.SetPartial("resource_usage_export_config");
  }

  // Switched off before the last wait and the read: all groups have been applied by now, so a
  // failure of either must not throw away the values that were sent.
  d.Partial(false);

  // The operations are done, but the read below should see a cluster at rest and not one still
  // changing.
  if (RestingResult rest = containerClusterAwaitRestingState(config, project, location, clusterName, timeout);
      !rest.error)
    return Fail(rest.error.error());
  // The read takes the stored fields from the live cluster, and its status becomes the result of
  // the update.
  return resourceContainerClusterRead(d, meta);
}

}  // namespace provider::clusters
