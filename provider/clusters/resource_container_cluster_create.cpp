// The cluster's create (with the clean-up of a failed one and the removal of
// the default node pool), its delete and its resting wait. Every change of
// the cluster in the cloud happens under the cluster's lock.
#include <chrono>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "platform/vz/retry.h"
#include "platform/vz/set.h"
#include "provider/clusters/container_calls.h"
#include "provider/clusters/node_config.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/create_check.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/utils.h"

namespace provider::clusters {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

constexpr std::string_view kClustersCreate = "projects.locations.clusters.create";
constexpr std::string_view kClustersDelete = "projects.locations.clusters.delete";

constexpr std::chrono::seconds kDeleteRetryTime{30};
constexpr int kDeleteAttempts = 15;

// The version up to its first "-" ("1.16.8-x.3" -> "1.16.8").
std::string_view releaseOf(std::string_view version) { return version.substr(0, version.find('-')); }

EnabledRecord AlwaysSent(bool enabled) {
  EnabledRecord r;
  r.Enabled = enabled;
  r.ForceSendFields = {"Enabled"};
  return r;
}

struct Where {
  const core::Config* config;
  std::string project, location, name;
  std::string fullName() const { return containerClusterFullName(project, location, name); }
  std::string parent() const { return Sprintf("projects/%s/locations/%s", project, location); }
};

Result<Where> whereOf(const ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string location, core::getLocation(d, *config));
  return Where{config, std::move(project), std::move(location), TextOf(d, "name")};
}

}  // namespace

std::string containerClusterFullName(std::string_view project, std::string_view location, std::string_view cluster) {
  return Sprintf("projects/%s/locations/%s/clusters/%s", project, location, cluster);
}

RestingResult containerClusterAwaitRestingState(const core::Config& config, const std::string& project,
                                                const std::string& location, const std::string& clusterName,
                                                platform::Duration timeout) {
  return awaitRestingState(config, clusterRestingKind(), containerClusterFullName(project, location, clusterName),
                           clusterName, timeout);
}

Status checkClusterVersionsAndLocations(const ResourceData& d, const std::string& location) {
  if (auto [v, ok] = d.GetOk("node_version"); ok) {
    if (releaseOf(TextOf(d, "min_master_version")) != releaseOf(v.get<std::string>()))
      return Fail("node_version and min_master_version must be set to equivalent values on create");
  }
  if (auto [v, ok] = d.GetOk("node_locations"); ok) {
    std::vector<std::string> zones = core::convertStringSet(v);
    if (std::find(zones.begin(), zones.end(), location) != zones.end())
      return Fail("when using a multi-zonal cluster, node_locations should not contain the original 'zone'");
  }
  return platform::Ok();
}

Status resourceContainerClusterCheckCreate(ResourceData& d, const Meta& meta) {
  // A location the plan cannot tell yet is the create's to judge.
  auto w = whereOf(d, meta);
  if (!w) return platform::Ok();
  TV_TRY_STATUS(checkClusterVersionsAndLocations(d, w->location));
  // The create as far as its request: the cluster (with what it reads of a
  // live cluster) and the request's URL.
  return core::CheckBeforeFirstWrite([&]() -> Status {
    TV_TRY(Cluster cluster, expandContainerClusterForCreate(d, *w->config, w->location));
    const json body = platform::rest::ToWire(CreateClusterRequest{std::move(cluster)});
    TV_TRY(json op, ContainerCall(*w->config, kClustersCreate, "parent", w->parent(), body));
    (void)op;
    return platform::Ok();
  });
}

Result<Cluster> expandContainerClusterForCreate(ResourceData& d, const core::Config& config,
                                                const std::string& location) {
  Cluster c;
  c.Name = TextOf(d, "name");
  if (Value v = d.Get("initial_node_count"); v.is_number_integer()) c.InitialNodeCount = v.get<std::int64_t>();
  c.MaintenancePolicy = expandMaintenancePolicy(d, config);
  c.MasterAuthorizedNetworksConfig = expandMasterAuthorizedNetworksConfig(d.Get("master_authorized_networks_config"));
  c.InitialClusterVersion = TextOf(d, "min_master_version");
  c.ClusterIpv4Cidr = TextOf(d, "cluster_ipv4_cidr");
  c.Description = TextOf(d, "description");
  c.LegacyAbac = AlwaysSent(FlagOf(d, "enable_legacy_abac"));
  c.LoggingService = TextOf(d, "logging_service");
  c.MonitoringService = TextOf(d, "monitoring_service");
  c.NetworkPolicy = expandNetworkPolicy(d.Get("network_policy"));
  c.AddonsConfig = expandClusterAddonsConfig(d.Get("addons_config"));
  c.EnableKubernetesAlpha = FlagOf(d, "enable_kubernetes_alpha");
  c.IpAllocationPolicy = expandIPAllocationPolicy(d.Get("ip_allocation_policy"));
  c.PodSecurityPolicyConfig = expandPodSecurityPolicyConfig(d.Get("pod_security_policy_config"));
  c.Autoscaling = expandClusterAutoscaling(d.Get("cluster_autoscaling"), d);
  c.BinaryAuthorization = AlwaysSent(FlagOf(d, "enable_binary_authorization"));
  c.ShieldedNodes = AlwaysSent(FlagOf(d, "enable_shielded_nodes"));
  c.ReleaseChannel = expandReleaseChannel(d.Get("release_channel"));
  c.EnableBrell = FlagOf(d, "enable_brell");
  c.NetworkConfig.emplace().EnableIntraNodeVisibility = FlagOf(d, "enable_intranode_visibility");
  c.MasterAuth = expandMasterAuth(d.Get("master_auth"));
  c.ResourceLabels = core::expandStringMap(d, "resource_labels");

  if (auto [v, ok] = d.GetOk("default_max_pods_per_node"); ok) c.DefaultMaxPodsConstraint = expandDefaultMaxPodsConstraint(v);

  TV_TRY_STATUS(checkClusterVersionsAndLocations(d, location));

  if (auto [v, ok] = d.GetOk("node_locations"); ok) {
    // A zonal cluster's own zone is one of its node locations; the set's
    // order decides the list's.
    Value members = v;
    if (core::isZone(location)) members.push_back(location);
    c.Locations = core::convertStringSet(platform::vz::NormaliseSet(d.Fields().at("node_locations"), members));
  }

  if (auto [v, ok] = d.GetOk("network"); ok) {
    TV_TRY(core::GlobalFieldValue network, core::ParseNetworkFieldValue(v.get<std::string>(), d, config));
    c.Network = network.RelativeLink();
  }
  if (auto [v, ok] = d.GetOk("subnetwork"); ok) {
    TV_TRY(core::RegionalFieldValue subnetwork, core::ParseSubnetworkFieldValue(v.get<std::string>(), d, config));
    c.Subnetwork = subnetwork.RelativeLink();
  }

  Value pools = d.Get("node_pool.#");
  std::int64_t count = pools.is_number_integer() ? pools.get<std::int64_t>() : 0;
  if (count > 0) {
    for (std::int64_t i = 0; i < count; ++i) {
      TV_TRY(NodePool pool, expandNodePool(d, Sprintf("node_pool.%d.", i), ClockOf(config)));
      c.NodePools.push_back(std::move(pool));
    }
  } else {
    // Without pools the cluster's default pool takes the default node
    // configuration.
    c.NodeConfig = expandNodeConfig(Value::array());
  }
  if (auto [v, ok] = d.GetOk("node_config"); ok) c.NodeConfig = expandNodeConfig(v);

  if (auto [v, ok] = d.GetOk("authenticator_groups_config"); ok)
    c.AuthenticatorGroupsConfig = expandAuthenticatorGroupsConfig(v);
  if (auto [v, ok] = d.GetOk("private_cluster_config"); ok) c.PrivateClusterConfig = expandPrivateClusterConfig(v);
  if (auto [v, ok] = d.GetOk("vertical_pod_autoscaling"); ok)
    c.VerticalPodAutoscaling = expandVerticalPodAutoscaling(v);
  if (auto [v, ok] = d.GetOk("database_encryption"); ok) c.DatabaseEncryption = expandDatabaseEncryption(v);
  if (auto [v, ok] = d.GetOk("workload_identity_config"); ok)
    c.WorkloadIdentityConfig = expandWorkloadIdentityConfig(v);
  if (auto [v, ok] = d.GetOk("resource_usage_export_config"); ok)
    c.ResourceUsageExportConfig = expandResourceUsageExportConfig(v);
  return c;
}

Status resourceContainerClusterCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(Where w, whereOf(d, meta));
  const core::Config& config = *w.config;
  platform::Clock& clock = ClockOf(config);
  TV_TRY(Cluster cluster, expandContainerClusterForCreate(d, config, w.location));
  const json body = platform::rest::ToWire(CreateClusterRequest{std::move(cluster)});

  // Held until the create returns: through the operation wait, the clean-up,
  // the default pool's removal, the read and the resting wait.
  core::MutexKVLock lock(core::mutexKV, containerClusterMutexKey(w.project, w.location, w.name));

  const std::string parent = w.parent();
  json op;
  TV_TRY_STATUS(core::retryTime(
      [&]() -> Status {
        TV_TRY(op, ContainerCall(config, kClustersCreate, "parent", parent, body));
        return platform::Ok();
      },
      1, clock));

  d.SetId(w.fullName());
  const int minutes = WaitMinutes(d.Timeout("create"));

  if (Status waited = WaitForContainerOperation(config, op, w.project, w.location, "creating MIVO cluster", minutes);
      !waited) {
    if (config.context.Cancelled()) {
      // The provider is being stopped: keep the operation so that the next
      // read finishes the wait.
      std::string opName = OperationName(op);
      logPrintf("[DEBUG] Persisting %s so this operation can be resumed \n", opName);
      TV_TRY_STATUS(d.Set("operation", opName));
      return platform::Ok();
    }
    // A wait that ended before the operation did (its time spent, its
    // polls failing) leaves a cluster that may still come up: it stays
    // tracked and nothing is cleaned up.
    if (!core::isOperationFinishedWithError(waited.error())) return waited;
    // Only an answer that the cluster is not there means it is gone; any
    // other failure of this read keeps it tracked.
    if (Result<json> found = ContainerCall(config, kClustersGet, "name", w.fullName());
        !found && core::isZentaraApiErrorWithCode(found.error(), 404)) {
      logPrintf("[WARN] Cluster %s was created in an error state and not found", w.name);
      d.SetId("");
    }
    if (Status cleaned = cleanFailedContainerCluster(d, meta); !cleaned) {
      logPrintf("[WARN] Unable to clean up cluster from failed creation: %s", cleaned.error());
    } else {
      logPrintf("[WARN] Verified failed creation of cluster %s was cleaned up", w.name);
      d.SetId("");
    }
    return waited;
  }

  logPrintf("[INFO] MIVO cluster %s has been created", w.name);

  if (FlagOf(d, "remove_default_node_pool")) {
    const std::string pool = Sprintf("%s/nodePools/%s", w.fullName(), "default-pool");
    json deleteOp;
    if (Status deleted = core::retryTime(
            [&]() -> Status {
              TV_TRY(deleteOp, ContainerCall(config, kNodePoolsDelete, "name", pool));
              return platform::Ok();
            },
            1, clock);
        !deleted)
      return Fail(Errorf("Error deleting default node pool: %w", deleted.error()));
    if (Status waited =
            WaitForContainerOperation(config, deleteOp, w.project, w.location, "removing default node pool", minutes);
        !waited)
      return Fail(Errorf("Error while waiting to delete default node pool: %w", waited.error()));
  }

  TV_TRY_STATUS(resourceContainerClusterRead(d, meta));

  RestingResult rest = containerClusterAwaitRestingState(config, w.project, w.location, w.name, d.Timeout("create"));
  if (!rest.error) return Fail(rest.error.error());
  if (restingStateOf(containerClusterRestingStates(), rest.status) == StateType::ErrorState)
    return Fail(Errorf("Cluster %s was created in the error state %q", w.name, rest.status));
  return platform::Ok();
}

Status cleanFailedContainerCluster(ResourceData& d, const Meta& meta) {
  TV_TRY(Where w, whereOf(d, meta));
  logPrintf("[DEBUG] Cleaning up failed MIVO cluster %s", w.name);
  Result<json> op = ContainerCall(*w.config, kClustersDelete, "name", w.fullName());
  if (!op) return core::handleNotFoundError(op.error(), d, Sprintf("Container Cluster %q", w.name));
  TV_TRY_STATUS(WaitForContainerOperation(*w.config, *op, w.project, w.location, "deleting MIVO cluster",
                                          WaitMinutes(d.Timeout("delete"))));
  logPrintf("[INFO] MIVO cluster %s has been deleted", d.Id());
  d.SetId("");
  return platform::Ok();
}

Status resourceContainerClusterDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(Where w, whereOf(d, meta));
  const core::Config& config = *w.config;
  const platform::Duration timeout = d.Timeout("delete");

  // Before the lock. A cluster at rest in an error state is deleted like a
  // running one; one that is gone already is deleted.
  if (RestingResult rest = containerClusterAwaitRestingState(config, w.project, w.location, w.name, timeout);
      !rest.error) {
    if (core::isZentaraApiErrorWithCode(rest.error.error(), 404))
      return core::handleNotFoundError(rest.error.error(), d, Sprintf("Container Cluster %q", w.name));
    return Fail(rest.error.error());
  }

  logPrintf("[DEBUG] Deleting MIVO cluster %s", w.name);
  core::MutexKVLock lock(core::mutexKV, containerClusterMutexKey(w.project, w.location, w.name));

  int attempts = 0;
  bool gone = false;
  json op;
  Status deleted = platform::vz::Retry(
      kDeleteRetryTime,
      [&]() -> std::optional<platform::vz::RetryError> {
        ++attempts;
        Result<json> answer = ContainerCall(config, kClustersDelete, "name", w.fullName());
        if (answer) {
          op = std::move(*answer);
          return std::nullopt;
        }
        if (core::isZentaraApiErrorWithCode(answer.error(), 404)) {
          gone = true;
          return std::nullopt;
        }
        logPrintf("[WARNING] Cluster is still not ready to delete, retrying %s", w.name);
        if (attempts >= kDeleteAttempts)
          return platform::vz::NonRetryableError(Errorf("Error retrying to delete cluster %s", w.name));
        return platform::vz::RetryableError(answer.error());
      },
      ClockOf(config));
  if (!deleted) return Fail(Errorf("Error deleting Cluster: %w", deleted.error()));

  if (!gone)
    TV_TRY_STATUS(
        WaitForContainerOperation(config, op, w.project, w.location, "deleting MIVO cluster", WaitMinutes(timeout)));
  logPrintf("[INFO] MIVO cluster %s has been deleted", d.Id());
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::clusters
