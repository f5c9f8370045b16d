// The resource type zentara_container_cluster: its field set, validators,
// diff suppressors and plan-time checks, and the request builders that turn
// its blocks into the container API's records.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "provider/clusters/container_v1beta1.h"

namespace provider::core {
struct Config;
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

// Plan-time check: private nodes need a master CIDR block.
platform::Status containerClusterPrivateClusterConfigCustomDiff(platform::vz::ResourceDiff& d,
                                                                const platform::vz::Meta& meta);

// ---- Request builders ----
//
// Each takes the value of its block (a list of at most one element, as the
// resource data hands it out); none ("or none") is std::nullopt.

std::optional<AddonsConfig> expandClusterAddonsConfig(const Value& configured);
// Reads the live cluster for the server's resource version and maintenance
// exclusions, which go back unchanged; a failed read means no live cluster.
std::optional<MaintenancePolicy> expandMaintenancePolicy(const ResourceDataAccess& d, const core::Config& config);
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

}  // namespace provider::clusters
