// The cluster's request builders: one block of resource data into one record
// of the container API.
#include "platform/format.h"
#include "platform/rest/record.h"
#include "provider/clusters/block_values.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/utils.h"

namespace provider::clusters {

using platform::Result;

namespace {

// The add-on record built from the element of an add-on block, or none when
// the block has no element. The switch always goes out, false included.
template <class Addon>
std::optional<Addon> addonOf(const Value* addons, std::string_view key, std::string_view flag,
                             bool Addon::*member, const char* goName) {
  const Value& block = listAt(addons, key);
  // An add-on that is not configured stays out of the record altogether, which differs from
  // sending its switch as false.
  if (!hasElement(block)) return std::nullopt;
  Addon a;
  // The member pointer lets one template fill both AddonDisabled and AddonEnabled, whose switches
  // have opposite meanings. ForceSendFields takes the C++ member's name, not the name on the wire.
  a.*member = boolAt(firstElement(block), flag);
  a.ForceSendFields = {goName};
  return a;
}

}  // namespace

// The live cluster's maintenance policy: none when the cluster has none; a
// refused or failed read, or an answer that does not decode, is an error.
Result<std::optional<MaintenancePolicy>> readLiveMaintenancePolicy(const ResourceDataAccess& d,
                                                                   const core::Config& config) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string location, core::getLocation(d, config));
  const Value name = d.Get("name");
  // Checked before the call because the client is reached through a pointer that may be unset.
  if (!config.clientContainerBeta) return platform::Fail("the container client is not configured");
  std::string fullName = platform::Sprintf("projects/%s/locations/%s/clusters/%s", project, location,
                                           name.is_string() ? name.get<std::string>() : std::string());
  TV_TRY(nlohmann::json live, config.clientContainerBeta->Call(config.context, "projects.locations.clusters.get",
                                                               {.path = {{"name", fullName}}}));
  if (!live.is_object()) return platform::Fail(platform::Errorf("reading cluster %s: the answer is no object", fullName));
  auto it = live.find("maintenancePolicy");
  // A missing member and an explicit null both mean that the cluster has no policy. That is a
  // successful result holding none, distinct from the errors above.
  if (it == live.end() || it->is_null()) return std::optional<MaintenancePolicy>();
  TV_TRY(MaintenancePolicy policy, platform::rest::FromWire<MaintenancePolicy>(*it));
  return std::optional<MaintenancePolicy>(std::move(policy));
}

// No block gives none. A block gives a record even when no add-on in it is configured, and each
// add-on is then filled on its own.
std::optional<AddonsConfig> expandClusterAddonsConfig(const Value& configured) {
  const Value* e = firstElement(configured);
  if (!e) return std::nullopt;
  AddonsConfig ac;
  ac.HttpLoadBalancing = addonOf(e, "http_load_balancing", "disabled", &AddonDisabled::Disabled, "Disabled");
  ac.HorizontalPodAutoscaling =
      addonOf(e, "horizontal_pod_autoscaling", "disabled", &AddonDisabled::Disabled, "Disabled");
  ac.NetworkPolicyConfig = addonOf(e, "network_policy_config", "disabled", &AddonDisabled::Disabled, "Disabled");
  // Built by hand because this add-on has an auth text beside its switch, which addonOf cannot
  // carry.
  if (const Value& istio = listAt(e, "istio_config"); hasElement(istio)) {
    const Value* i = firstElement(istio);
    IstioConfig& ic = ac.IstioConfig.emplace();
    ic.Disabled = boolAt(i, "disabled");
    ic.Auth = textAt(i, "auth");
    ic.ForceSendFields = {"Disabled"};
  }
  ac.TessaryConfig = addonOf(e, "tessary_config", "disabled", &AddonDisabled::Disabled, "Disabled");
  ac.DnsCacheConfig = addonOf(e, "dns_cache_config", "enabled", &AddonEnabled::Enabled, "Enabled");
  ac.KeshPersistentDiskCsiDriverConfig =
      addonOf(e, "kesh_persistent_disk_csi_driver_config", "enabled", &AddonEnabled::Enabled, "Enabled");
  return ac;
}

// The return type has no room for an error, so a failed read counts as no live policy. A caller
// that must not lose the live version and exclusions has to call readLiveMaintenancePolicy itself,
// handle its error and use the overload below.
std::optional<MaintenancePolicy> expandMaintenancePolicy(const ResourceDataAccess& d, const core::Config& config) {
  // In a create the cluster does not exist yet: no version, no exclusions.
  Result<std::optional<MaintenancePolicy>> live = readLiveMaintenancePolicy(d, config);
  return expandMaintenancePolicy(d, live ? *live : std::nullopt);
}

std::optional<MaintenancePolicy> expandMaintenancePolicy(const ResourceDataAccess& d,
                                                         const std::optional<MaintenancePolicy>& live) {
  MaintenancePolicy policy;
  // The window is engaged before anything is known about it, so it goes out even when empty: with
  // no block and no live policy the request carries {"window": {}}.
  MaintenanceWindow& window = policy.Window.emplace();
  // The live resource version and exclusions are carried over, because the configured block read
  // here has no say over them and a policy sent without them would not hold them.
  if (live) {
    policy.ResourceVersion = live->ResourceVersion;
    if (live->Window) window.MaintenanceExclusions = live->Window->MaintenanceExclusions;
  }

  const Value configured = d.Get("maintenance_policy");
  const Value* e = firstElement(configured);
  // Without a block the policy still goes out, with no daily or recurring window but with whatever
  // was carried over from the live one.
  if (!e) return policy;

  // The daily window is looked at first and returns at once, so it wins if both kinds are present.
  if (const Value& daily = listAt(e, "daily_maintenance_window"); hasElement(daily)) {
    window.DailyMaintenanceWindow.emplace().StartTime = textAt(firstElement(daily), "start_time");
    return policy;
  }
  if (const Value& recurring = listAt(e, "recurring_window"); hasElement(recurring)) {
    const Value* r = firstElement(recurring);
    RecurringTimeWindow& rw = window.RecurringWindow.emplace();
    TimeWindow& tw = rw.Window.emplace();
    tw.StartTime = textAt(r, "start_time");
    tw.EndTime = textAt(r, "end_time");
    rw.Recurrence = textAt(r, "recurrence");
    return policy;
  }
  // Reached only by a block with neither kind of window. The whole policy is then dropped, the
  // carried-over version and exclusions included.
  return std::nullopt;
}

ClusterAutoscaling expandClusterAutoscaling(const Value& configured, const ResourceDataAccess& d) {
  ClusterAutoscaling ca;
  const Value* e = firstElement(configured);
  if (!e) {
    // Without a block the switch is forced out, so the request says {"enableNodeAutoprovisioning":
    // false} where an unforced false would be left out.
    ca.ForceSendFields = {"EnableNodeAutoprovisioning"};
    return ca;
  }
  ca.EnableNodeAutoprovisioning = boolAt(e, "enabled");
  for (const Value& item : listAt(e, "resource_limits")) {
    ResourceLimit& limit = ca.ResourceLimits.emplace_back();
    limit.ResourceType = textAt(&item, "resource_type");
    limit.Minimum = intAt(&item, "minimum");
    limit.Maximum = intAt(&item, "maximum");
  }
  ca.AutoscalingProfile = textAt(e, "autoscaling_profile");
  // Set whenever the autoscaling block has an element. If the defaults block is missing, this is
  // an empty record and not an absent one.
  ca.AutoprovisioningNodePoolDefaults = expandAutoProvisioningDefaults(listAt(e, "auto_provisioning_defaults"), d);
  return ca;
}

AutoprovisioningNodePoolDefaults expandAutoProvisioningDefaults(const Value& configured, const ResourceDataAccess&) {
  AutoprovisioningNodePoolDefaults defaults;
  const Value* e = firstElement(configured);
  if (!e) return defaults;
  // The scope the server adds is left to the diff suppressor.
  defaults.OauthScopes = core::convertStringArr(listAt(e, "oauth_scopes"));
  defaults.ServiceAccount = textAt(e, "service_account");
  return defaults;
}

std::optional<MasterAuth> expandMasterAuth(const Value& configured) {
  const Value* e = firstElement(configured);
  if (!e) return std::nullopt;
  MasterAuth ma;
  ma.Username = textAt(e, "username");
  ma.Password = textAt(e, "password");
  // The nested record is made only when its block has an element, which keeps a client certificate
  // that was never mentioned apart from one configured as false.
  if (const Value& cert = listAt(e, "client_certificate_config"); hasElement(cert))
    ma.ClientCertificateConfig.emplace().IssueClientCertificate = boolAt(firstElement(cert), "issue_client_certificate");
  return ma;
}

// The block's presence is the switch. No element gives an empty record, sent as {}; an element
// without any cidr_blocks gives Enabled true with an empty list.
MasterAuthorizedNetworksConfig expandMasterAuthorizedNetworksConfig(const Value& configured) {
  MasterAuthorizedNetworksConfig c;
  if (!hasElement(configured)) return c;
  c.Enabled = true;
  for (const Value& item : listAt(firstElement(configured), "cidr_blocks")) {
    CidrBlock& block = c.CidrBlocks.emplace_back();
    block.Cidr = textAt(&item, "cidr_block");
    block.DisplayName = textAt(&item, "display_name");
  }
  return c;
}

ResourceUsageExportConfig expandResourceUsageExportConfig(const Value& configured) {
  ResourceUsageExportConfig c;
  const Value* e = firstElement(configured);
  if (!e) return c;
  c.EnableNetworkEgressMetering = boolAt(e, "enable_network_egress_metering");
  // Both metering switches are forced, so a configured false is sent and not lost as a default
  // value.
  c.ForceSendFields = {"EnableNetworkEgressMetering"};
  ConsumptionMeteringConfig& metering = c.ConsumptionMeteringConfig.emplace();
  metering.Enabled = boolAt(e, "enable_resource_consumption_metering");
  metering.ForceSendFields = {"Enabled"};
  const Value* dest = firstElement(listAt(e, "stavrum_destination"));
  // A destination element without a dataset_id is treated as no destination.
  if (dest && !memberOf(dest, "dataset_id").is_null())
    c.StavrumDestination.emplace().DatasetId = textAt(dest, "dataset_id");
  return c;
}

// Three outcomes: no element gives none, an enabled block gives the switch with its provider, and
// a disabled block gives an empty record in which a configured provider is ignored.
std::optional<NetworkPolicy> expandNetworkPolicy(const Value& configured) {
  if (!hasElement(configured)) return std::nullopt;
  const Value* e = firstElement(configured);
  NetworkPolicy np;
  if (boolAt(e, "enabled")) {
    np.Enabled = true;
    if (!memberOf(e, "provider").is_null()) np.Provider = textAt(e, "provider");
  }
  return np;
}

// The block has no switch of its own: its presence turns IP aliases on. The field is forced so
// that a cluster without the block sends {"useIpAliases": false}.
IPAllocationPolicy expandIPAllocationPolicy(const Value& configured) {
  IPAllocationPolicy p;
  p.ForceSendFields = {"UseIpAliases"};
  const Value* e = firstElement(configured);
  if (!e) return p;
  p.UseIpAliases = true;
  p.ClusterIpv4CidrBlock = textAt(e, "cluster_ipv4_cidr_block");
  p.ServicesIpv4CidrBlock = textAt(e, "services_ipv4_cidr_block");
  p.ClusterSecondaryRangeName = textAt(e, "cluster_secondary_range_name");
  p.ServicesSecondaryRangeName = textAt(e, "services_secondary_range_name");
  return p;
}

std::optional<PodSecurityPolicyConfig> expandPodSecurityPolicyConfig(const Value& configured) {
  const Value* e = firstElement(configured);
  if (!e) return std::nullopt;
  PodSecurityPolicyConfig c;
  c.Enabled = boolAt(e, "enabled");
  // Forced so that a block with enabled false reaches the server as false.
  c.ForceSendFields = {"Enabled"};
  return c;
}

std::optional<ReleaseChannel> expandReleaseChannel(const Value& configured) {
  const Value* e = firstElement(configured);
  if (!e) return std::nullopt;
  ReleaseChannel c;
  c.Channel = textAt(e, "channel");
  return c;
}

std::optional<MaxPodsConstraint> expandDefaultMaxPodsConstraint(const Value& configured) {
  // The argument is a plain number, not a block, and an unset one is null and gives none. A
  // configured 64 goes out as {"maxPodsPerNode": "64"}, the 64-bit integer written as a string.
  if (!configured.is_number_integer()) return std::nullopt;
  MaxPodsConstraint c;
  c.MaxPodsPerNode = configured.get<std::int64_t>();
  return c;
}

std::optional<AuthenticatorGroupsConfig> expandAuthenticatorGroupsConfig(const Value& configured) {
  if (!hasElement(configured)) return std::nullopt;
  const Value* e = firstElement(configured);
  AuthenticatorGroupsConfig c;
  // The group's presence decides the switch: with a security_group the feature is enabled, without
  // one the record stays empty but is still returned.
  if (!memberOf(e, "security_group").is_null()) {
    c.Enabled = true;
    c.SecurityGroup = textAt(e, "security_group");
  }
  return c;
}

std::optional<PrivateClusterConfig> expandPrivateClusterConfig(const Value& configured) {
  if (!hasElement(configured)) return std::nullopt;
  const Value* e = firstElement(configured);
  PrivateClusterConfig c;
  c.EnablePrivateEndpoint = boolAt(e, "enable_private_endpoint");
  c.EnablePrivateNodes = boolAt(e, "enable_private_nodes");
  c.MasterIpv4CidrBlock = textAt(e, "master_ipv4_cidr_block");
  // All three are forced once the block is there, so false switches and an empty CIDR block are
  // sent as they are.
  c.ForceSendFields = {"EnablePrivateEndpoint", "EnablePrivateNodes", "MasterIpv4CidrBlock"};
  return c;
}

std::optional<VerticalPodAutoscaling> expandVerticalPodAutoscaling(const Value& configured) {
  if (!hasElement(configured)) return std::nullopt;
  VerticalPodAutoscaling c;
  // Presence and value stay apart: no element gives none, while enabled false gives a record whose
  // switch is false.
  c.Enabled = boolAt(firstElement(configured), "enabled");
  return c;
}

std::optional<DatabaseEncryption> expandDatabaseEncryption(const Value& configured) {
  if (!hasElement(configured)) return std::nullopt;
  const Value* e = firstElement(configured);
  DatabaseEncryption c;
  // The key name is copied whichever state is configured; neither text affects the other here.
  c.State = textAt(e, "state");
  c.KeyName = textAt(e, "key_name");
  return c;
}

std::optional<WorkloadIdentityConfig> expandWorkloadIdentityConfig(const Value& configured) {
  const Value* e = firstElement(configured);
  // None keeps the whole record out of the result, so an unconfigured block is not mistaken for
  // one with an empty namespace.
  if (!e) return std::nullopt;
  WorkloadIdentityConfig c;
  c.IdentityNamespace = textAt(e, "identity_namespace");
  return c;
}

}  // namespace provider::clusters
