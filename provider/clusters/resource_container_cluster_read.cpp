// The cluster's read (with the resumption of an interrupted create), its
// state converters and its importer.
#include "platform/format.h"
#include "platform/rest/record.h"
#include "provider/clusters/container_calls.h"
#include "provider/clusters/node_config.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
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


// Wraps an object as a list of one element, the form in which the state holds a nested block. An
// absent block is an empty list instead.
Value One(Value element) { return Value::array({std::move(element)}); }

// Copies a string map into an object value; an empty map gives an empty object, not null.
Value TextMap(const std::map<std::string, std::string>& m) {
  Value v = Value::object();
  for (const auto& [k, s] : m) v[k] = s;
  return v;
}

template <class Addon>
void AddonElement(Value& out, const char* key, const std::optional<Addon>& addon, const char* flag, bool Addon::*member) {
  // An add-on missing from the record leaves its key out, while one that is present is written
  // even if its flag is false. A DNS cache record with Enabled false thus reads as one element
  // with enabled false.
  if (addon) out[key] = One({{flag, (*addon).*member}});
}

// Sets the fields from the cluster record, in the read's order. A failure of
// the rows that matter for the configuration ends the read; the others are
// best effort.
Status setClusterFields(ResourceData& d, const core::Config& config, const std::string& project, const Cluster& c) {
  // The two helpers differ only in what becomes of a failure: set returns it for TV_TRY_STATUS to
  // pass on, best throws it away. Fields written before a failure stay set in d.
  auto set = [&](const char* key, const Value& v) { return d.Set(key, v); };
  auto best = [&](const char* key, const Value& v) { (void)d.Set(key, v); };

  best("name", c.Name);
  // A record without a network policy reads as a disabled one with an unspecified provider, so the
  // block is present in either case.
  Value networkPolicy = c.NetworkPolicy ? One({{"enabled", c.NetworkPolicy->Enabled}, {"provider", c.NetworkPolicy->Provider}})
                                        : One({{"enabled", false}, {"provider", "PROVIDER_UNSPECIFIED"}});
  TV_TRY_STATUS(set("network_policy", networkPolicy));
  best("location", c.Location);
  // Holds only the additional locations. With Zone a and Locations a, b and c, the list becomes b
  // and c.
  Value nodeLocations = Value::array();
  for (const std::string& l : c.Locations)
    if (l != c.Zone) nodeLocations.push_back(l);
  best("node_locations", nodeLocations);
  best("endpoint", c.Endpoint);
  TV_TRY_STATUS(set("maintenance_policy", flattenMaintenancePolicy(c.MaintenancePolicy)));
  TV_TRY_STATUS(set("master_auth", flattenMasterAuth(c.MasterAuth)));
  TV_TRY_STATUS(set("master_authorized_networks_config",
                    flattenMasterAuthorizedNetworksConfig(c.MasterAuthorizedNetworksConfig)));
  best("initial_node_count", c.InitialNodeCount);
  best("master_version", c.CurrentMasterVersion);
  best("node_version", c.CurrentNodeVersion);
  best("cluster_ipv4_cidr", c.ClusterIpv4Cidr);
  best("services_ipv4_cidr", c.ServicesIpv4Cidr);
  best("description", c.Description);
  best("enable_kubernetes_alpha", c.EnableKubernetesAlpha);
  // Blocks the record may lack read as their empty values.
  best("enable_legacy_abac", c.LegacyAbac && c.LegacyAbac->Enabled);
  best("logging_service", c.LoggingService);
  best("monitoring_service", c.MonitoringService);
  // A missing network record is replaced by a default one, so the network, the subnetwork and the
  // visibility flag below need no checks of their own.
  const NetworkConfig network = c.NetworkConfig.value_or(NetworkConfig{});
  best("network", network.Network);
  best("subnetwork", network.Subnetwork);
  TV_TRY_STATUS(set("cluster_autoscaling", flattenClusterAutoscaling(c.Autoscaling)));
  best("enable_binary_authorization", c.BinaryAuthorization && c.BinaryAuthorization->Enabled);
  // Written only if the record has the block; otherwise the value already in d stays. The pod
  // limit per node further down works the same way.
  if (c.ShieldedNodes) best("enable_shielded_nodes", c.ShieldedNodes->Enabled);
  best("enable_brell", c.EnableBrell);
  best("brell_ipv4_cidr_block", c.BrellIpv4CidrBlock);
  // A cluster without a release channel reads as the channel UNSPECIFIED, not as an absent block.
  TV_TRY_STATUS(set("release_channel", One({{"channel", c.ReleaseChannel ? c.ReleaseChannel->Channel : "UNSPECIFIED"}})));
  best("enable_intranode_visibility", network.EnableIntraNodeVisibility);
  // Here a missing record is written as an empty list rather than skipped, which clears a block
  // left in d from before.
  TV_TRY_STATUS(set("authenticator_groups_config",
                    c.AuthenticatorGroupsConfig ? One({{"security_group", c.AuthenticatorGroupsConfig->SecurityGroup}})
                                                : Value::array()));
  if (c.DefaultMaxPodsConstraint) best("default_max_pods_per_node", c.DefaultMaxPodsConstraint->MaxPodsPerNode);
  TV_TRY_STATUS(set("node_config", flattenNodeConfig(c.NodeConfig)));
  best("project", project);
  TV_TRY_STATUS(set("addons_config", flattenClusterAddonsConfig(c.AddonsConfig)));
  // The flattening can fail by itself, before anything is set; the read then ends with node_pool
  // unchanged.
  TV_TRY(Value pools, flattenClusterNodePools(d, config, c.NodePools));
  TV_TRY_STATUS(set("node_pool", pools));

  Value ipAllocation = Value::array();
  // A policy with aliases off reads as no block. This matches the expand side, where an absent
  // block sends useIpAliases false and an empty block sends true.
  if (c.IpAllocationPolicy && c.IpAllocationPolicy->UseIpAliases) {
    const IPAllocationPolicy& p = *c.IpAllocationPolicy;
    ipAllocation.push_back({{"cluster_ipv4_cidr_block", p.ClusterIpv4CidrBlock},
                            {"services_ipv4_cidr_block", p.ServicesIpv4CidrBlock},
                            {"cluster_secondary_range_name", p.ClusterSecondaryRangeName},
                            {"services_secondary_range_name", p.ServicesSecondaryRangeName}});
  }
  TV_TRY_STATUS(set("ip_allocation_policy", ipAllocation));

  Value privateCluster = Value::array();
  // Unlike the alias policy above, a private cluster record is stored even if both of its flags
  // are off, along with the peering name and the endpoints that the service reports.
  if (c.PrivateClusterConfig) {
    const PrivateClusterConfig& p = *c.PrivateClusterConfig;
    privateCluster.push_back({{"enable_private_endpoint", p.EnablePrivateEndpoint},
                              {"enable_private_nodes", p.EnablePrivateNodes},
                              {"master_ipv4_cidr_block", p.MasterIpv4CidrBlock},
                              {"peering_name", p.PeeringName},
                              {"private_endpoint", p.PrivateEndpoint},
                              {"public_endpoint", p.PublicEndpoint}});
  }
  TV_TRY_STATUS(set("private_cluster_config", privateCluster));

  // This step may send further requests, one for each URL that names an instance group manager. If
  // one fails, the read ends and the fields below are not set.
  TV_TRY(std::vector<std::string> groups, getInstanceGroupUrlsFromManagerUrls(config, c.InstanceGroupUrls));
  TV_TRY_STATUS(set("instance_group_urls", groups));
  TV_TRY_STATUS(set("vertical_pod_autoscaling",
                    c.VerticalPodAutoscaling ? One({{"enabled", c.VerticalPodAutoscaling->Enabled}}) : Value::array()));
  TV_TRY_STATUS(set("workload_identity_config",
                    c.WorkloadIdentityConfig
                        ? One({{"identity_namespace", c.WorkloadIdentityConfig->IdentityNamespace}})
                        : Value::array()));
  TV_TRY_STATUS(set("pod_security_policy_config", c.PodSecurityPolicyConfig
                                                      ? One({{"enabled", c.PodSecurityPolicyConfig->Enabled}})
                                                      : Value::array()));
  TV_TRY_STATUS(set("database_encryption",
                    c.DatabaseEncryption
                        ? One({{"state", c.DatabaseEncryption->State}, {"key_name", c.DatabaseEncryption->KeyName}})
                        : Value::array()));
  // Labels and their fingerprint are set from the same record, so they belong to the same reading
  // of the cluster.
  best("resource_labels", TextMap(c.ResourceLabels));
  best("label_fingerprint", c.LabelFingerprint);
  TV_TRY_STATUS(set("resource_usage_export_config", flattenResourceUsageExportConfig(c.ResourceUsageExportConfig)));
  return platform::Ok();
}

}  // namespace

// Resolves the project and the location, waits for an unfinished create if one is noted in the
// state, then fetches the cluster and sets the fields. The wait must come before the fetch, so
// that the record describes the cluster after the operation has ended.
Status resourceContainerClusterRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string location, core::getLocation(d, *config));
  const std::string clusterName = TextOf(d, "name");

  // A create that the provider's stop interrupted: finish waiting first.
  if (std::string op = TextOf(d, "operation"); !op.empty()) {
    logPrintf("[DEBUG] in progress operation detected at %v, attempting to resume", op);
    (void)d.Set("operation", "");
    // The wait needs only the operation's name, so a record with just that field is enough. It
    // uses the create timeout, because it is a create that is being completed. The stored name is
    // cleared before the wait, and a failed wait ends the read without fetching the cluster.
    TV_TRY_STATUS(WaitForContainerOperation(*config, json{{"name", op}}, project, location, "resuming MIVO cluster",
                                            WaitMinutes(d.Timeout("create"))));
  }

  Result<json> got = ContainerCall(*config, kClustersGet, "name", containerClusterFullName(project, location, clusterName));
  // The error is handed over together with d, and what the helper returns becomes the result of
  // the read; no fields are set from a failed fetch.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Container Cluster %q", clusterName));
  TV_TRY(Cluster cluster, ReadRecord<Cluster>("Cluster", *got));
  return setClusterFields(d, *config, project, cluster);
}

// Gives at most one window. The daily window is looked at first, so a recurring one is used only
// if there is no daily one, and a policy with neither reads as no block. The policy's version and
// exclusions are not put into the state; expandMaintenancePolicy takes those from the live
// cluster.
Value flattenMaintenancePolicy(const std::optional<MaintenancePolicy>& mp) {
  if (!mp || !mp->Window) return Value::array();
  const MaintenanceWindow& w = *mp->Window;
  if (w.DailyMaintenanceWindow)
    return One({{"daily_maintenance_window",
                 One({{"start_time", w.DailyMaintenanceWindow->StartTime},
                      {"duration", w.DailyMaintenanceWindow->Duration}})}});
  if (w.RecurringWindow) {
    // A recurring window without its inner window reads as empty times.
    const TimeWindow inner = w.RecurringWindow->Window.value_or(TimeWindow{});
    return One({{"recurring_window", One({{"start_time", inner.StartTime},
                                          {"end_time", inner.EndTime},
                                          {"recurrence", w.RecurringWindow->Recurrence}})}});
  }
  return Value::array();
}

// The record is not asked whether a certificate was requested. Instead, issue_client_certificate
// is worked out from the certificate itself: true if its text is present, false if it is empty.
Value flattenMasterAuth(const std::optional<MasterAuth>& ma) {
  if (!ma) return Value::array();
  return One({{"username", ma->Username},
              {"password", ma->Password},
              {"client_certificate", ma->ClientCertificate},
              {"client_key", ma->ClientKey},
              {"cluster_ca_certificate", ma->ClusterCaCertificate},
              {"client_certificate_config", One({{"issue_client_certificate", !ma->ClientCertificate.empty()}})}});
}

// Absent and disabled both read as no block. Enabled without any ranges reads as a block with an
// empty list, which keeps it apart from disabled; the expand side makes the same distinction and
// sends enabled true for an empty block.
Value flattenMasterAuthorizedNetworksConfig(const std::optional<MasterAuthorizedNetworksConfig>& c) {
  if (!c || !c->Enabled) return Value::array();
  Value blocks = Value::array();
  for (const CidrBlock& b : c->CidrBlocks) blocks.push_back({{"cidr_block", b.Cidr}, {"display_name", b.DisplayName}});
  return One({{"cidr_blocks", std::move(blocks)}});
}

// Always returns one element, even for a missing record, so the enabled flag can be read in every
// case. A missing record has no profile to report and gives the flag alone.
Value flattenClusterAutoscaling(const std::optional<ClusterAutoscaling>& a) {
  if (!a) return One({{"enabled", false}});
  // With auto-provisioning off, only the profile is kept; limits and defaults are left out even if
  // the record has some.
  if (!a->EnableNodeAutoprovisioning) return One({{"enabled", false}, {"autoscaling_profile", a->AutoscalingProfile}});
  Value limits = Value::array();
  for (const ResourceLimit& l : a->ResourceLimits)
    limits.push_back({{"resource_type", l.ResourceType}, {"minimum", l.Minimum}, {"maximum", l.Maximum}});
  // Auto-provisioning on without defaults reads as no defaults.
  Value defaults = Value::array();
  if (a->AutoprovisioningNodePoolDefaults)
    defaults.push_back({{"oauth_scopes", a->AutoprovisioningNodePoolDefaults->OauthScopes},
                        {"service_account", a->AutoprovisioningNodePoolDefaults->ServiceAccount}});
  return One({{"resource_limits", std::move(limits)},
              {"enabled", true},
              {"auto_provisioning_defaults", std::move(defaults)},
              {"autoscaling_profile", a->AutoscalingProfile}});
}

// A missing record gives no block, whereas a record that names no add-ons gives a block with one
// empty element.
Value flattenClusterAddonsConfig(const std::optional<AddonsConfig>& c) {
  if (!c) return Value::array();
  Value e = Value::object();
  AddonElement(e, "horizontal_pod_autoscaling", c->HorizontalPodAutoscaling, "disabled", &AddonDisabled::Disabled);
  AddonElement(e, "http_load_balancing", c->HttpLoadBalancing, "disabled", &AddonDisabled::Disabled);
  AddonElement(e, "network_policy_config", c->NetworkPolicyConfig, "disabled", &AddonDisabled::Disabled);
  // Written out because this add-on has a second field, auth, which AddonElement does not handle.
  if (c->IstioConfig) e["istio_config"] = One({{"disabled", c->IstioConfig->Disabled}, {"auth", c->IstioConfig->Auth}});
  AddonElement(e, "tessary_config", c->TessaryConfig, "disabled", &AddonDisabled::Disabled);
  AddonElement(e, "dns_cache_config", c->DnsCacheConfig, "enabled", &AddonEnabled::Enabled);
  AddonElement(e, "kesh_persistent_disk_csi_driver_config", c->KeshPersistentDiskCsiDriverConfig, "enabled",
               &AddonEnabled::Enabled);
  return One(std::move(e));
}

// Consumption metering reads as on only if its record exists and is enabled. The expand side has a
// different default: a configured block that does not mention this metering sends it as on.
Value flattenResourceUsageExportConfig(const std::optional<ResourceUsageExportConfig>& c) {
  if (!c) return Value::array();
  // A block without a destination reads as no destination.
  Value destination = Value::array();
  if (c->StavrumDestination) destination.push_back({{"dataset_id", c->StavrumDestination->DatasetId}});
  return One({{"enable_network_egress_metering", c->EnableNetworkEgressMetering},
              {"enable_resource_consumption_metering",
               c->ConsumptionMeteringConfig && c->ConsumptionMeteringConfig->Enabled},
              {"stavrum_destination", std::move(destination)}});
}

// Keeps the order of the record and returns no list at all if one pool fails.
Result<Value> flattenClusterNodePools(const ResourceDataAccess& d, const core::Config& config,
                                      const std::vector<NodePool>& pools) {
  Value out = Value::array();
  for (size_t i = 0; i < pools.size(); ++i) {
    // The prefix tells flattenNodePool which pool of d it is dealing with: the second pool gets
    // "node_pool.1.". It follows the position in the record, not the pool's name.
    TV_TRY(Value pool, flattenNodePool(d, config, pools[i], Sprintf("node_pool.%d.", i)));
    out.push_back(std::move(pool));
  }
  return out;
}

// Replaces each URL of an instance group manager with the URL of the group it manages. Other URLs
// are kept, so the result has the same length and order as the input. Every manager costs one
// request, and the first failure ends the call without a partial list.
Result<std::vector<std::string>> getInstanceGroupUrlsFromManagerUrls(const core::Config& config,
                                                                     const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (const std::string& url : urls) {
    std::vector<std::string> m = core::regexpFindSubmatch(instanceGroupManagerURL(), url);
    // A match gives the whole text in m[0] and the three captured parts in m[1] to m[3], so four
    // entries are needed before these can be read. With fewer, the URL is taken as it stands.
    if (m.size() < 4) {
      out.push_back(url);
      continue;
    }
    Result<json> igm = GetInstanceGroupManager(config, ComputeVersion::kV1, m[1], m[2], m[3]);
    if (!igm) return Fail(Errorf("Error reading instance group manager returned as an instance group URL: %w", igm.error()));
    TV_TRY(InstanceGroupManager manager, ReadRecord<InstanceGroupManager>("InstanceGroupManager", *igm));
    out.push_back(manager.InstanceGroup);
  }
  return out;
}

// Resolves the project and the location the same way the cluster read does, so node pool code
// addresses the same cluster. The name is passed through as given.
Result<NodePoolInformation> extractNodePoolInformationFromCluster(const ResourceDataAccess& d,
                                                                 const core::Config& config,
                                                                 const std::string& clusterName) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string location, core::getLocation(d, config));
  return NodePoolInformation{std::move(project), std::move(location), clusterName};
}

// Fills the state from an import ID, then rebuilds the ID in its full form. The ID
// p/zo-vuruder1-a/c1, for instance, fits the third pattern and yields the project p, the location
// zo-vuruder1-a and the name c1. The last pattern has no project part.
Status resourceContainerClusterStateImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/zones/(?P<location>[^/]+)/clusters/(?P<name>[^/]+)",
                                     "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/clusters/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
                                     "(?P<location>[^/]+)/(?P<name>[^/]+)"},
                                    d, *config));
  // Resolved only after parsing, since the parts found in the ID are in d by then.
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string location, core::getLocation(d, *config));
  // Stores the resolved location, so that the state agrees with the ID built from it on the next
  // line.
  TV_TRY_STATUS(d.Set("location", location));
  // Uses the same full name that the read passes to its get call. An ID given with zones and one
  // given with locations therefore end up alike for the same cluster.
  d.SetId(containerClusterFullName(project, location, TextOf(d, "name")));
  return platform::Ok();
}

}  // namespace provider::clusters
