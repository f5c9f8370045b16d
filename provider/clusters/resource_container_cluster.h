// The resource type zentara_container_cluster: its field set, validators,
// diff suppressors and plan-time checks, the request builders that turn its
// blocks into the container API's records, and its operations: create (with
// the clean-up of a failed create), read with the state converters, update,
// import, state migration and delete.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "provider/clusters/container_v1beta1.h"
#include "provider/clusters/resource_container_node_pool.h"

namespace provider::core {
struct Config;
class Registry;
}

namespace provider::clusters {

using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// ---- Field set ----

// The seven add-on paths, one of which an `addons_config` block must hold.
const std::vector<std::string>& addonsConfigKeys();
// The two kinds of address ranges of `ip_allocation_policy`.
const std::vector<std::string>& ipAllocationCidrBlockFields();
const std::vector<std::string>& ipAllocationRangeFields();
// The element of `cidr_blocks` and the block holding that set.
const std::shared_ptr<const platform::vz::SchemaMap>& cidrBlockConfig();
const std::shared_ptr<const platform::vz::SchemaMap>& networkConfig();

// The resource definition; the operations are filled in by the groups'
// create, read, update, delete and import routines.
std::shared_ptr<platform::vz::Resource> resourceContainerCluster();

// The `name` validator: up to four errors, each naming the key.
platform::vz::Diagnostics validateContainerClusterName(const Value& v, const std::string& k);

// Diff suppressors.
bool rfc5545RecurrenceDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d);
bool cidrOrSizeDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                            const ResourceDataAccess* d);
bool containerClusterPrivateClusterConfigSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                                  const ResourceDataAccess* d);
bool podSecurityPolicyCfgSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                  const ResourceDataAccess* d);
// The provider of a network policy that is off, or the unspecified one, is
// no change.
bool networkPolicyProviderSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d);
// Vertical pod autoscaling stored off and removed from the configuration is
// no change (the removal turns it off, and the cluster reads back so).
bool verticalPodAutoscalingSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                    const ResourceDataAccess* d);

// Plan-time check: private nodes need a master CIDR block.
platform::Status containerClusterPrivateClusterConfigCustomDiff(platform::vz::ResourceDiff& d,
                                                                const platform::vz::Meta& meta);

// ---- Request builders ----
//
// Each takes the value of its block (a list of at most one element, as the
// resource data hands it out); none ("or none") is std::nullopt.

std::optional<AddonsConfig> expandClusterAddonsConfig(const Value& configured);
// Reads the live cluster for the server's resource version and maintenance
// exclusions, which go back unchanged; a failed read means no live cluster
// (the form of a create, where there is none yet).
std::optional<MaintenancePolicy> expandMaintenancePolicy(const ResourceDataAccess& d, const core::Config& config);
// The same over a live policy read before (none: no version, no exclusions).
std::optional<MaintenancePolicy> expandMaintenancePolicy(const ResourceDataAccess& d,
                                                         const std::optional<MaintenancePolicy>& live);
// The live cluster's maintenance policy (none when it has none); a failed
// read is an error, so that an update never sends a policy that drops the
// cluster's exclusions.
platform::Result<std::optional<MaintenancePolicy>> readLiveMaintenancePolicy(const ResourceDataAccess& d,
                                                                             const core::Config& config);
ClusterAutoscaling expandClusterAutoscaling(const Value& configured, const ResourceDataAccess& d);
AutoprovisioningNodePoolDefaults expandAutoProvisioningDefaults(const Value& configured, const ResourceDataAccess& d);
// The password goes into this record only.
std::optional<MasterAuth> expandMasterAuth(const Value& configured);
MasterAuthorizedNetworksConfig expandMasterAuthorizedNetworksConfig(const Value& configured);
ResourceUsageExportConfig expandResourceUsageExportConfig(const Value& configured);
std::optional<NetworkPolicy> expandNetworkPolicy(const Value& configured);
IPAllocationPolicy expandIPAllocationPolicy(const Value& configured);
std::optional<PodSecurityPolicyConfig> expandPodSecurityPolicyConfig(const Value& configured);
std::optional<ReleaseChannel> expandReleaseChannel(const Value& configured);
// Takes the value of `default_max_pods_per_node` (an integer; null: none).
std::optional<MaxPodsConstraint> expandDefaultMaxPodsConstraint(const Value& configured);
std::optional<AuthenticatorGroupsConfig> expandAuthenticatorGroupsConfig(const Value& configured);
std::optional<PrivateClusterConfig> expandPrivateClusterConfig(const Value& configured);
std::optional<VerticalPodAutoscaling> expandVerticalPodAutoscaling(const Value& configured);
std::optional<DatabaseEncryption> expandDatabaseEncryption(const Value& configured);
std::optional<WorkloadIdentityConfig> expandWorkloadIdentityConfig(const Value& configured);

// ---- Operations ----

// "projects/<project>/locations/<location>/clusters/<cluster>"
std::string containerClusterFullName(std::string_view project, std::string_view location, std::string_view cluster);

platform::Status resourceContainerClusterCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// What the create refuses of the configured versions and node locations,
// refused by the plan of a new cluster before any request.
platform::Status checkClusterVersionsAndLocations(const platform::vz::ResourceData& d, const std::string& location);
platform::Status resourceContainerClusterCheckCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceContainerClusterRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Changes the live cluster one field group at a time, in a fixed order,
// each under the cluster's lock; a failure keeps the groups applied before
// it (partial state).
platform::Status resourceContainerClusterUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceContainerClusterDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceContainerClusterStateImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// The one-shot delete after a failed create (inside the create's lock; it
// takes none itself).
platform::Status cleanFailedContainerCluster(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The cluster's resting wait (RUNNING ready, DEGRADED and ERROR errors).
RestingResult containerClusterAwaitRestingState(const core::Config& config, const std::string& project,
                                                const std::string& location, const std::string& clusterName,
                                                platform::Duration timeout);

// The cluster record a create sends; the version and node-location checks
// fail here, before any request but the maintenance policy's live read.
platform::Result<Cluster> expandContainerClusterForCreate(platform::vz::ResourceData& d, const core::Config& config,
                                                          const std::string& location);

platform::Result<platform::vz::InstanceState> resourceContainerClusterMigrateState(int v,
                                                                                   platform::vz::InstanceState is,
                                                                                   const platform::vz::Meta& meta);
// Version 0 to 1: the list of additional zones becomes a set (keys re-made
// from the values' text hash); the count and the id stay.
platform::Result<platform::vz::InstanceState> migrateClusterStateV0toV1(platform::vz::InstanceState is);

// ---- State converters of the read ----
//
// Each takes the API's block (none allowed) and gives the field's value: a
// list of at most one element.

Value flattenMaintenancePolicy(const std::optional<MaintenancePolicy>& mp);
Value flattenMasterAuthorizedNetworksConfig(const std::optional<MasterAuthorizedNetworksConfig>& c);
Value flattenClusterAutoscaling(const std::optional<ClusterAutoscaling>& a);
Value flattenClusterAddonsConfig(const std::optional<AddonsConfig>& c);
Value flattenMasterAuth(const std::optional<MasterAuth>& ma);
Value flattenResourceUsageExportConfig(const std::optional<ResourceUsageExportConfig>& c);

// The cluster's pools, each flattened under "node_pool.<index>.".
platform::Result<Value> flattenClusterNodePools(const ResourceDataAccess& d, const core::Config& config,
                                                const std::vector<NodePool>& pools);

// The links in the same order, each instance group manager link replaced by
// the link of its instance group (read through the compute API, v1).
platform::Result<std::vector<std::string>> getInstanceGroupUrlsFromManagerUrls(const core::Config& config,
                                                                               const std::vector<std::string>& urls);

// Where the cluster's pools live: the cluster's project and location, and
// clusterName.
platform::Result<NodePoolInformation> extractNodePoolInformationFromCluster(const ResourceDataAccess& d,
                                                                           const core::Config& config,
                                                                           const std::string& clusterName);

// ---- Registration ----

// Adds zentara_container_cluster, zentara_container_node_pool,
// zentara_container_registry and zentara_container_analysis_note.
platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::clusters
