// The container API's records (version v1beta1) that the cluster and
// node-pool resource types send and read, as the API's typed client names
// them, and the compute API's instance group manager they read. Only the
// members the resource types fill or read are modelled.
//
// Wire form (platform/rest/record.h): empty members are left out unless a
// record's ForceSendFields names them; a present sub-record is written even
// when empty ({}), an absent one (std::nullopt) is left out. Integers the API
// declares as 64-bit go out as decimal text (kDecimalText); the others, such
// as "diskSizeGb", as JSON numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rest/record.h"

namespace provider::clusters {

using platform::rest::Fld;
using platform::rest::kDecimalText;

// ---- Node configuration ----

struct AcceleratorConfig {
  // Goes out quoted: a count of 2 is written as "2". A count of 0 is empty and this record has no
  // ForceSendFields, so the key is then left out.
  std::int64_t AcceleratorCount = 0;
  std::string AcceleratorType;
  // The record's wire map: each Fld ties a client name and a JSON key to a member pointer. It is
  // static, so the map can be read without a record at hand. A member added to the struct but not
  // listed here still compiles, yet has no wire key, so both places must change together.
  static constexpr auto Fields() {
    return std::make_tuple(Fld("AcceleratorCount", "acceleratorCount", &AcceleratorConfig::AcceleratorCount, kDecimalText),
                           Fld("AcceleratorType", "acceleratorType", &AcceleratorConfig::AcceleratorType));
  }
};

// Presence and content are separate: held in NodeConfig with a blank SandboxType it goes out as
// "sandboxConfig": {}, while an absent optional writes no key.
struct SandboxConfig {
  std::string SandboxType;
  static constexpr auto Fields() { return std::make_tuple(Fld("SandboxType", "sandboxType", &SandboxConfig::SandboxType)); }
};

// Both switches default to false, which is empty on the wire. Turning integrity monitoring off
// therefore needs its name in ForceSendFields; otherwise the record is sent as {} and the server
// is told nothing about it.
struct ShieldedInstanceConfig {
  bool EnableSecureBoot = false;
  bool EnableIntegrityMonitoring = false;
  // Names of members to write even when empty. It is not in Fields(), so it has no wire key of its
  // own.
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("EnableSecureBoot", "enableSecureBoot", &ShieldedInstanceConfig::EnableSecureBoot),
        Fld("EnableIntegrityMonitoring", "enableIntegrityMonitoring", &ShieldedInstanceConfig::EnableIntegrityMonitoring));
  }
};

// One taint of a node. A blank Value is left out, so Key "k" with Effect "e" goes out as
// {"key":"k","effect":"e"}.
struct NodeTaint {
  std::string Key;
  std::string Value;
  std::string Effect;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Key", "key", &NodeTaint::Key), Fld("Value", "value", &NodeTaint::Value),
                           Fld("Effect", "effect", &NodeTaint::Effect));
  }
};

// A record around one string, so that NodeConfig can tell "no block" (absent optional) from "block
// with nothing set" ({}).
struct WorkloadMetadataConfig {
  std::string NodeMetadata;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("NodeMetadata", "nodeMetadata", &WorkloadMetadataConfig::NodeMetadata));
  }
};

// Used both for a pool (NodePool::Config) and for a cluster (Cluster::NodeConfig). It must stay
// below the records it holds by value and above those two, because std::optional needs a complete
// type.
struct NodeConfig {
  std::vector<AcceleratorConfig> Accelerators;
  std::string BootDiskKmsKey;
  // A 64-bit integer in C++ but a plain JSON number on the wire: 100 is written as 100, not "100".
  // The kDecimalText flag follows how the API declares the member, not its C++ type.
  std::int64_t DiskSizeGb = 0;
  std::string DiskType;
  std::string ImageType;
  // A map, so a key occurs once and setting it again replaces the value. An empty map is left out,
  // which does not tell the server to clear the labels.
  std::map<std::string, std::string> Labels;
  std::int64_t LocalSsdCount = 0;
  std::string MachineType;
  std::map<std::string, std::string> Metadata;
  std::string MinCpuPlatform;
  std::vector<std::string> OauthScopes;
  // There is no ForceSendFields in this record, so false, zero and blank members cannot be sent
  // explicitly; they look the same as members that were not set.
  bool Preemptible = false;
  // The type is qualified because the member has the same name. Unqualified, the name would mean
  // the type here and the member in the rest of the class, which compilers such as GCC reject. The
  // same holds for the other clusters:: members below.
  std::optional<clusters::SandboxConfig> SandboxConfig;
  std::string ServiceAccount;
  std::optional<clusters::ShieldedInstanceConfig> ShieldedInstanceConfig;
  std::vector<std::string> Tags;
  // A vector keeps the order it was filled in and does not drop duplicates; code that compares
  // taints as a set has to allow for that.
  std::vector<NodeTaint> Taints;
  std::optional<clusters::WorkloadMetadataConfig> WorkloadMetadataConfig;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Accelerators", "accelerators", &NodeConfig::Accelerators),
                           Fld("BootDiskKmsKey", "bootDiskKmsKey", &NodeConfig::BootDiskKmsKey),
                           Fld("DiskSizeGb", "diskSizeGb", &NodeConfig::DiskSizeGb),
                           Fld("DiskType", "diskType", &NodeConfig::DiskType),
                           Fld("ImageType", "imageType", &NodeConfig::ImageType),
                           Fld("Labels", "labels", &NodeConfig::Labels),
                           Fld("LocalSsdCount", "localSsdCount", &NodeConfig::LocalSsdCount),
                           Fld("MachineType", "machineType", &NodeConfig::MachineType),
                           Fld("Metadata", "metadata", &NodeConfig::Metadata),
                           Fld("MinCpuPlatform", "minCpuPlatform", &NodeConfig::MinCpuPlatform),
                           Fld("OauthScopes", "oauthScopes", &NodeConfig::OauthScopes),
                           Fld("Preemptible", "preemptible", &NodeConfig::Preemptible),
                           Fld("SandboxConfig", "sandboxConfig", &NodeConfig::SandboxConfig),
                           Fld("ServiceAccount", "serviceAccount", &NodeConfig::ServiceAccount),
                           Fld("ShieldedInstanceConfig", "shieldedInstanceConfig", &NodeConfig::ShieldedInstanceConfig),
                           Fld("Tags", "tags", &NodeConfig::Tags),
                           Fld("Taints", "taints", &NodeConfig::Taints),
                           Fld("WorkloadMetadataConfig", "workloadMetadataConfig", &NodeConfig::WorkloadMetadataConfig));
  }
};

// ---- Node pools ----

struct NodePoolAutoscaling {
  // Switching autoscaling off needs this member named in ForceSendFields. Without that, a present
  // record with all defaults is written as {}, which does not mention enabled at all.
  bool Enabled = false;
  // Zero is a meaningful minimum but also the empty value: Enabled true, minimum 0 and maximum 3
  // go out as {"enabled":true,"maxNodeCount":3}. Naming MinNodeCount in ForceSendFields adds
  // "minNodeCount":0.
  std::int64_t MinNodeCount = 0;
  std::int64_t MaxNodeCount = 0;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &NodePoolAutoscaling::Enabled),
                           Fld("MinNodeCount", "minNodeCount", &NodePoolAutoscaling::MinNodeCount),
                           Fld("MaxNodeCount", "maxNodeCount", &NodePoolAutoscaling::MaxNodeCount));
  }
};

// Also the payload of SetNodePoolManagementRequest. With AutoRepair true and AutoUpgrade false the
// wire shows {"autoRepair":true}; the false half appears when ForceSendFields names it.
struct NodeManagement {
  bool AutoRepair = false;
  bool AutoUpgrade = false;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("AutoRepair", "autoRepair", &NodeManagement::AutoRepair),
                           Fld("AutoUpgrade", "autoUpgrade", &NodeManagement::AutoUpgrade));
  }
};

// Zero is a real setting for either count. MaxSurge 1 with MaxUnavailable 0 goes out as
// {"maxSurge":1} unless MaxUnavailable is forced, in which case "maxUnavailable":0 is added.
struct UpgradeSettings {
  std::int64_t MaxSurge = 0;
  std::int64_t MaxUnavailable = 0;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MaxSurge", "maxSurge", &UpgradeSettings::MaxSurge),
                           Fld("MaxUnavailable", "maxUnavailable", &UpgradeSettings::MaxUnavailable));
  }
};

// Shared by a pool's own limit and the cluster's DefaultMaxPodsConstraint.
struct MaxPodsConstraint {
  // Written as quoted text: 110 becomes "110". Zero is left out, so a present record holding 0 is
  // sent as {}.
  std::int64_t MaxPodsPerNode = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MaxPodsPerNode", "maxPodsPerNode", &MaxPodsConstraint::MaxPodsPerNode, kDecimalText));
  }
};

// Serves in both directions: filled for a create (inside CreateNodePoolRequest or
// Cluster::NodePools) and filled from what the API returns.
struct NodePool {
  std::string Name;
  // Absent means the key is not sent; present with nothing filled means "config": {}. Code that
  // reads a pool has to check the optional before using it.
  std::optional<NodeConfig> Config;
  // Zero is not written, and no ForceSendFields exists here to force it, so a pool holding just a
  // name and a count of 0 goes out as {"name":"np"}.
  std::int64_t InitialNodeCount = 0;
  std::vector<std::string> Locations;
  std::string Version;
  std::optional<NodePoolAutoscaling> Autoscaling;
  // Named like its type, hence the qualifier; Autoscaling and Management differ from their type
  // names and need none.
  std::optional<clusters::MaxPodsConstraint> MaxPodsConstraint;
  std::optional<NodeManagement> Management;
  std::optional<clusters::UpgradeSettings> UpgradeSettings;
  // Read only.
  std::vector<std::string> InstanceGroupUrls;
  // Kept as text, so a state this code does not know is still held as received. The test fake sets
  // "RUNNING" on the pools it creates.
  std::string Status;
  std::string StatusMessage;
  std::string SelfLink;
  // The read-only members are listed like the rest, with no mark that stops them being written.
  // They stay off the wire in a create because they are empty; a pool read from the API and sent
  // back whole would carry them.
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &NodePool::Name), Fld("Config", "config", &NodePool::Config),
                           Fld("InitialNodeCount", "initialNodeCount", &NodePool::InitialNodeCount),
                           Fld("Locations", "locations", &NodePool::Locations),
                           Fld("Version", "version", &NodePool::Version),
                           Fld("Autoscaling", "autoscaling", &NodePool::Autoscaling),
                           Fld("MaxPodsConstraint", "maxPodsConstraint", &NodePool::MaxPodsConstraint),
                           Fld("Management", "management", &NodePool::Management),
                           Fld("UpgradeSettings", "upgradeSettings", &NodePool::UpgradeSettings),
                           Fld("InstanceGroupUrls", "instanceGroupUrls", &NodePool::InstanceGroupUrls),
                           Fld("Status", "status", &NodePool::Status),
                           Fld("StatusMessage", "statusMessage", &NodePool::StatusMessage),
                           Fld("SelfLink", "selfLink", &NodePool::SelfLink));
  }
};

// ---- Add-ons ----

// The add-ons that are switched off by `disabled`.
struct AddonDisabled {
  // The sense is inverted: false means the add-on is on. Since false is also the empty value,
  // switching an add-on on explicitly needs Disabled in ForceSendFields, giving {"disabled":false}
  // rather than {}.
  bool Disabled = false;
  std::vector<std::string> ForceSendFields;
  // The aliases below all name this one type, so they document the use but add no type checking: a
  // HttpLoadBalancing value can be assigned to a TessaryConfig, and overloads cannot tell them
  // apart.
  static constexpr auto Fields() { return std::make_tuple(Fld("Disabled", "disabled", &AddonDisabled::Disabled)); }
};
using HttpLoadBalancing = AddonDisabled;
using HorizontalPodAutoscaling = AddonDisabled;
using NetworkPolicyConfig = AddonDisabled;
using TessaryConfig = AddonDisabled;

// The add-ons that are switched on by `enabled`.
struct AddonEnabled {
  // The opposite sense of AddonDisabled: here false means off, and it is that state which has to
  // be forced to be seen on the wire.
  bool Enabled = false;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() { return std::make_tuple(Fld("Enabled", "enabled", &AddonEnabled::Enabled)); }
};
using DnsCacheConfig = AddonEnabled;
using KeshPersistentDiskCsiDriverConfig = AddonEnabled;

// Inverted like AddonDisabled, but a record of its own because it also carries Auth. With Disabled
// false and Auth "a" it is written as {"auth":"a"} unless Disabled is forced.
struct IstioConfig {
  bool Disabled = false;
  std::string Auth;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Disabled", "disabled", &IstioConfig::Disabled), Fld("Auth", "auth", &IstioConfig::Auth));
  }
};

// Each add-on is a separate optional, so a change can mention one and stay silent on the others.
// With HttpLoadBalancing alone present and disabled, the record is
// {"httpLoadBalancing":{"disabled":true}}.
struct AddonsConfig {
  std::optional<clusters::HttpLoadBalancing> HttpLoadBalancing;
  std::optional<clusters::HorizontalPodAutoscaling> HorizontalPodAutoscaling;
  std::optional<clusters::NetworkPolicyConfig> NetworkPolicyConfig;
  std::optional<clusters::IstioConfig> IstioConfig;
  std::optional<clusters::TessaryConfig> TessaryConfig;
  std::optional<clusters::DnsCacheConfig> DnsCacheConfig;
  std::optional<clusters::KeshPersistentDiskCsiDriverConfig> KeshPersistentDiskCsiDriverConfig;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("HttpLoadBalancing", "httpLoadBalancing", &AddonsConfig::HttpLoadBalancing),
        Fld("HorizontalPodAutoscaling", "horizontalPodAutoscaling", &AddonsConfig::HorizontalPodAutoscaling),
        Fld("NetworkPolicyConfig", "networkPolicyConfig", &AddonsConfig::NetworkPolicyConfig),
        Fld("IstioConfig", "istioConfig", &AddonsConfig::IstioConfig),
        Fld("TessaryConfig", "tessaryConfig", &AddonsConfig::TessaryConfig),
        Fld("DnsCacheConfig", "dnsCacheConfig", &AddonsConfig::DnsCacheConfig),
        Fld("KeshPersistentDiskCsiDriverConfig", "keshPersistentDiskCsiDriverConfig",
            &AddonsConfig::KeshPersistentDiskCsiDriverConfig));
  }
};

// ---- Maintenance ----

struct TimeWindow {
  // Both ends are held as text exactly as given; nothing here parses them or checks that the start
  // comes before the end.
  std::string StartTime;
  std::string EndTime;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("StartTime", "startTime", &TimeWindow::StartTime),
                           Fld("EndTime", "endTime", &TimeWindow::EndTime));
  }
};

// Unlike TimeWindow it has no end time. Duration stays blank in a record built for sending, so the
// key is left out.
struct DailyMaintenanceWindow {
  std::string StartTime;
  std::string Duration;  // read only
  static constexpr auto Fields() {
    return std::make_tuple(Fld("StartTime", "startTime", &DailyMaintenanceWindow::StartTime),
                           Fld("Duration", "duration", &DailyMaintenanceWindow::Duration));
  }
};

// Combines a first window with the rule that repeats it. Window is optional, so a reader must
// check it before taking its times.
struct RecurringTimeWindow {
  std::optional<TimeWindow> Window;
  std::string Recurrence;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Window", "window", &RecurringTimeWindow::Window),
                           Fld("Recurrence", "recurrence", &RecurringTimeWindow::Recurrence));
  }
};

// The daily and the recurring window are separate optionals and the record does not stop both from
// being set, so the code that fills it has to choose.
struct MaintenanceWindow {
  std::optional<clusters::DailyMaintenanceWindow> DailyMaintenanceWindow;
  // Keyed by exclusion name and written as a JSON object rather than an array:
  // {"x":{"startTime":"..","endTime":".."}}. Two exclusions with the same name cannot both be
  // held.
  std::map<std::string, TimeWindow> MaintenanceExclusions;
  std::optional<RecurringTimeWindow> RecurringWindow;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("DailyMaintenanceWindow", "dailyMaintenanceWindow", &MaintenanceWindow::DailyMaintenanceWindow),
                           Fld("MaintenanceExclusions", "maintenanceExclusions", &MaintenanceWindow::MaintenanceExclusions),
                           Fld("RecurringWindow", "recurringWindow", &MaintenanceWindow::RecurringWindow));
  }
};

// A present policy without a Window still goes out, as {} or with just its resourceVersion, which
// differs from sending no policy at all.
struct MaintenancePolicy {
  std::string ResourceVersion;
  std::optional<MaintenanceWindow> Window;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("ResourceVersion", "resourceVersion", &MaintenancePolicy::ResourceVersion),
                           Fld("Window", "window", &MaintenancePolicy::Window));
  }
};

// ---- Cluster autoscaling ----

struct ResourceLimit {
  // Names which resource the two bounds apply to. The record does not keep types unique, so a list
  // may hold two limits for the same one.
  std::string ResourceType;
  // Both bounds go out as quoted text, unlike the node counts in NodePoolAutoscaling: 1 and 10
  // become "1" and "10". A minimum of 0 is left out, leaving the type and the maximum.
  std::int64_t Minimum = 0;
  std::int64_t Maximum = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("ResourceType", "resourceType", &ResourceLimit::ResourceType),
                           Fld("Minimum", "minimum", &ResourceLimit::Minimum, kDecimalText),
                           Fld("Maximum", "maximum", &ResourceLimit::Maximum, kDecimalText));
  }
};

// A smaller set than NodeConfig: an empty scope list and a blank account are both left out, so a
// record with neither is sent as {}.
struct AutoprovisioningNodePoolDefaults {
  std::vector<std::string> OauthScopes;
  std::string ServiceAccount;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("OauthScopes", "oauthScopes", &AutoprovisioningNodePoolDefaults::OauthScopes),
                           Fld("ServiceAccount", "serviceAccount", &AutoprovisioningNodePoolDefaults::ServiceAccount));
  }
};

// The cluster-wide counterpart of NodePoolAutoscaling, held in Cluster::Autoscaling. Limits and
// profile can be filled while EnableNodeAutoprovisioning is false; that false reaches the server
// when ForceSendFields names it.
struct ClusterAutoscaling {
  bool EnableNodeAutoprovisioning = false;
  std::vector<ResourceLimit> ResourceLimits;
  std::string AutoscalingProfile;
  std::optional<clusters::AutoprovisioningNodePoolDefaults> AutoprovisioningNodePoolDefaults;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("EnableNodeAutoprovisioning", "enableNodeAutoprovisioning", &ClusterAutoscaling::EnableNodeAutoprovisioning),
        Fld("ResourceLimits", "resourceLimits", &ClusterAutoscaling::ResourceLimits),
        Fld("AutoscalingProfile", "autoscalingProfile", &ClusterAutoscaling::AutoscalingProfile),
        Fld("AutoprovisioningNodePoolDefaults", "autoprovisioningNodePoolDefaults",
            &ClusterAutoscaling::AutoprovisioningNodePoolDefaults));
  }
};

// ---- Access ----

struct ClientCertificateConfig {
  // False is left out and cannot be forced here, so declining a certificate shows up as
  // "clientCertificateConfig": {}, set apart from an absent block by its presence alone.
  bool IssueClientCertificate = false;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("IssueClientCertificate", "issueClientCertificate", &ClientCertificateConfig::IssueClientCertificate));
  }
};

// Password and ClientKey are secrets: nothing prints this record.
struct MasterAuth {
  // A blank user name or password is not written, and there is no ForceSendFields to change that;
  // a record with both blank is sent as {} or with just its clientCertificateConfig.
  std::string Username;
  std::string Password;
  std::optional<clusters::ClientCertificateConfig> ClientCertificateConfig;
  // Read only.
  std::string ClientCertificate;
  std::string ClientKey;
  std::string ClusterCaCertificate;
  // Listing the secrets here puts them in the JSON text of requests and answers, so code that logs
  // whole bodies would show them even though the record itself is not printed.
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Username", "username", &MasterAuth::Username),
                           Fld("Password", "password", &MasterAuth::Password),
                           Fld("ClientCertificateConfig", "clientCertificateConfig", &MasterAuth::ClientCertificateConfig),
                           Fld("ClientCertificate", "clientCertificate", &MasterAuth::ClientCertificate),
                           Fld("ClientKey", "clientKey", &MasterAuth::ClientKey),
                           Fld("ClusterCaCertificate", "clusterCaCertificate", &MasterAuth::ClusterCaCertificate));
  }
};

struct CidrBlock {
  // Here the member's name differs from the client name: Fields() maps Cidr to "CidrBlock" and the
  // key "cidrBlock". Code that goes by client name has to use the latter.
  std::string Cidr;
  std::string DisplayName;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("CidrBlock", "cidrBlock", &CidrBlock::Cidr),
                           Fld("DisplayName", "displayName", &CidrBlock::DisplayName));
  }
};

// Enabled with no blocks is a state of its own: it goes out as {"enabled":true}, since the empty
// list is dropped. Enabled false with no blocks becomes {}.
struct MasterAuthorizedNetworksConfig {
  bool Enabled = false;
  std::vector<CidrBlock> CidrBlocks;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &MasterAuthorizedNetworksConfig::Enabled),
                           Fld("CidrBlocks", "cidrBlocks", &MasterAuthorizedNetworksConfig::CidrBlocks));
  }
};

// Enabled and SecurityGroup are independent here; a group set while Enabled is false is still
// written, without the enabled key.
struct AuthenticatorGroupsConfig {
  bool Enabled = false;
  std::string SecurityGroup;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &AuthenticatorGroupsConfig::Enabled),
                           Fld("SecurityGroup", "securityGroup", &AuthenticatorGroupsConfig::SecurityGroup));
  }
};

struct WorkloadIdentityConfig {
  // A blank namespace is normally dropped, giving {}. Named in ForceSendFields it is written as
  // "identityNamespace":"", so a caller can send a blank value on purpose.
  std::string IdentityNamespace;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("IdentityNamespace", "identityNamespace", &WorkloadIdentityConfig::IdentityNamespace));
  }
};

// ---- Switches: a record with one `enabled` member ----

struct EnabledRecord {
  // Three states can be sent: absent (no key), {"enabled":true}, and {"enabled":false} once
  // ForceSendFields names Enabled. A plain default record is {}, which does not state either
  // value.
  bool Enabled = false;
  std::vector<std::string> ForceSendFields;
  // As with the add-ons, the aliases below are one type, so passing a LegacyAbac where
  // ShieldedNodes is meant compiles. A new member added here would appear in all of those blocks.
  static constexpr auto Fields() { return std::make_tuple(Fld("Enabled", "enabled", &EnabledRecord::Enabled)); }
};
using LegacyAbac = EnabledRecord;
using BinaryAuthorization = EnabledRecord;
using ShieldedNodes = EnabledRecord;
using PodSecurityPolicyConfig = EnabledRecord;
using VerticalPodAutoscaling = EnabledRecord;
using ConsumptionMeteringConfig = EnabledRecord;

// ---- Networking ----

struct NetworkPolicy {
  // No forcing is possible here: with Enabled false and Provider "x" the wire shows
  // {"provider":"x"}.
  bool Enabled = false;
  std::string Provider;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &NetworkPolicy::Enabled),
                           Fld("Provider", "provider", &NetworkPolicy::Provider));
  }
};

// Ranges can be given as CIDR text or as names of secondary ranges. All four strings are
// independent, and nothing here rejects a mix of both forms.
struct IPAllocationPolicy {
  bool UseIpAliases = false;
  std::string ClusterIpv4CidrBlock;
  std::string ServicesIpv4CidrBlock;
  std::string ClusterSecondaryRangeName;
  std::string ServicesSecondaryRangeName;
  // Lets a policy state "useIpAliases":false; without it a record with no ranges and aliases off
  // would be sent as {}.
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("UseIpAliases", "useIpAliases", &IPAllocationPolicy::UseIpAliases),
        Fld("ClusterIpv4CidrBlock", "clusterIpv4CidrBlock", &IPAllocationPolicy::ClusterIpv4CidrBlock),
        Fld("ServicesIpv4CidrBlock", "servicesIpv4CidrBlock", &IPAllocationPolicy::ServicesIpv4CidrBlock),
        Fld("ClusterSecondaryRangeName", "clusterSecondaryRangeName", &IPAllocationPolicy::ClusterSecondaryRangeName),
        Fld("ServicesSecondaryRangeName", "servicesSecondaryRangeName", &IPAllocationPolicy::ServicesSecondaryRangeName));
  }
};

// Mixes settings with values the server reports. MasterIpv4CidrBlock is on the settings side; the
// peering name and the two endpoints come back in answers.
struct PrivateClusterConfig {
  bool EnablePrivateEndpoint = false;
  bool EnablePrivateNodes = false;
  std::string MasterIpv4CidrBlock;
  // Read only.
  std::string PeeringName;
  std::string PrivateEndpoint;
  std::string PublicEndpoint;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("EnablePrivateEndpoint", "enablePrivateEndpoint", &PrivateClusterConfig::EnablePrivateEndpoint),
        Fld("EnablePrivateNodes", "enablePrivateNodes", &PrivateClusterConfig::EnablePrivateNodes),
        Fld("MasterIpv4CidrBlock", "masterIpv4CidrBlock", &PrivateClusterConfig::MasterIpv4CidrBlock),
        Fld("PeeringName", "peeringName", &PrivateClusterConfig::PeeringName),
        Fld("PrivateEndpoint", "privateEndpoint", &PrivateClusterConfig::PrivateEndpoint),
        Fld("PublicEndpoint", "publicEndpoint", &PrivateClusterConfig::PublicEndpoint));
  }
};

// Network and Subnetwork also exist directly on Cluster; these are separate members under the
// networkConfig key, and nothing here keeps the two pairs in step.
struct NetworkConfig {
  std::string Network;
  std::string Subnetwork;
  bool EnableIntraNodeVisibility = false;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Network", "network", &NetworkConfig::Network),
                           Fld("Subnetwork", "subnetwork", &NetworkConfig::Subnetwork),
                           Fld("EnableIntraNodeVisibility", "enableIntraNodeVisibility",
                               &NetworkConfig::EnableIntraNodeVisibility));
  }
};

// ---- Other cluster blocks ----

struct ReleaseChannel {
  // Held as text, so channel names are not checked here. A blank one is dropped, leaving
  // "releaseChannel": {}.
  std::string Channel;
  static constexpr auto Fields() { return std::make_tuple(Fld("Channel", "channel", &ReleaseChannel::Channel)); }
};

// State and KeyName are not tied together by the record: a key can be present whatever the state
// says, and either is left out when blank.
struct DatabaseEncryption {
  std::string State;
  std::string KeyName;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("State", "state", &DatabaseEncryption::State),
                           Fld("KeyName", "keyName", &DatabaseEncryption::KeyName));
  }
};

// Nested in ResourceUsageExportConfig, where an absent optional means no destination was given, as
// opposed to one with a blank dataset.
struct StavrumDestination {
  std::string DatasetId;
  static constexpr auto Fields() { return std::make_tuple(Fld("DatasetId", "datasetId", &StavrumDestination::DatasetId)); }
};

// Forcing works per record: naming EnableNetworkEgressMetering here writes that false, but a false
// inside ConsumptionMeteringConfig has to be named in that inner record's own list.
struct ResourceUsageExportConfig {
  std::optional<clusters::StavrumDestination> StavrumDestination;
  bool EnableNetworkEgressMetering = false;
  std::optional<clusters::ConsumptionMeteringConfig> ConsumptionMeteringConfig;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("StavrumDestination", "stavrumDestination", &ResourceUsageExportConfig::StavrumDestination),
        Fld("EnableNetworkEgressMetering", "enableNetworkEgressMetering",
            &ResourceUsageExportConfig::EnableNetworkEgressMetering),
        Fld("ConsumptionMeteringConfig", "consumptionMeteringConfig", &ResourceUsageExportConfig::ConsumptionMeteringConfig));
  }
};

// ---- The cluster ----

struct Cluster {
  // The one top-level record for both creating and reading a cluster. It comes after every block
  // it holds, since optional members need complete types.
  std::string Name;
  std::string Description;
  std::int64_t InitialNodeCount = 0;
  // Node settings for the cluster itself, apart from the per-pool Config inside NodePools; the two
  // are written under different keys.
  std::optional<clusters::NodeConfig> NodeConfig;
  std::optional<clusters::MasterAuth> MasterAuth;
  std::string LoggingService;
  std::string MonitoringService;
  std::string Network;
  std::string ClusterIpv4Cidr;
  std::optional<clusters::AddonsConfig> AddonsConfig;
  std::string Subnetwork;
  // Leaving this empty drops the key, which the server can tell from a filled list: the test fake
  // then adds a "default-pool" to the created cluster, while a non-empty list is stored as sent.
  std::vector<NodePool> NodePools;
  std::vector<std::string> Locations;
  // Cluster has no ForceSendFields, so a false here, or in EnableBrell, is left out of a create
  // and reads as not set.
  bool EnableKubernetesAlpha = false;
  std::map<std::string, std::string> ResourceLabels;
  std::string LabelFingerprint;
  std::optional<clusters::LegacyAbac> LegacyAbac;
  std::optional<clusters::NetworkPolicy> NetworkPolicy;
  // The member is spelled IpAllocationPolicy and its type IPAllocationPolicy, so the names do not
  // clash and no qualifier is needed.
  std::optional<IPAllocationPolicy> IpAllocationPolicy;
  std::optional<clusters::MasterAuthorizedNetworksConfig> MasterAuthorizedNetworksConfig;
  std::optional<clusters::MaintenancePolicy> MaintenancePolicy;
  std::optional<clusters::BinaryAuthorization> BinaryAuthorization;
  std::optional<clusters::PodSecurityPolicyConfig> PodSecurityPolicyConfig;
  std::optional<ClusterAutoscaling> Autoscaling;
  std::optional<clusters::NetworkConfig> NetworkConfig;
  std::optional<MaxPodsConstraint> DefaultMaxPodsConstraint;
  std::optional<clusters::ResourceUsageExportConfig> ResourceUsageExportConfig;
  std::optional<clusters::AuthenticatorGroupsConfig> AuthenticatorGroupsConfig;
  std::optional<clusters::PrivateClusterConfig> PrivateClusterConfig;
  std::optional<clusters::VerticalPodAutoscaling> VerticalPodAutoscaling;
  std::optional<clusters::ShieldedNodes> ShieldedNodes;
  std::optional<clusters::ReleaseChannel> ReleaseChannel;
  std::optional<clusters::WorkloadIdentityConfig> WorkloadIdentityConfig;
  std::optional<clusters::DatabaseEncryption> DatabaseEncryption;
  bool EnableBrell = false;
  std::string InitialClusterVersion;
  // Read only.
  std::string SelfLink;
  // Zone and Location are separate answers from the API, each blank unless it was sent; do not
  // assume that one fills the other.
  std::string Zone;
  std::string Endpoint;
  std::string CurrentMasterVersion;
  std::string CurrentNodeVersion;
  std::string Status;
  std::string StatusMessage;
  std::string ServicesIpv4Cidr;
  std::vector<std::string> InstanceGroupUrls;
  std::string Location;
  std::string BrellIpv4CidrBlock;
  // The order of entries has no effect on meaning, because members are matched by key. What
  // matters is that every member appears, the read-only ones included, or an answer's value would
  // be lost on reading.
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("Name", "name", &Cluster::Name), Fld("Description", "description", &Cluster::Description),
        Fld("InitialNodeCount", "initialNodeCount", &Cluster::InitialNodeCount),
        Fld("NodeConfig", "nodeConfig", &Cluster::NodeConfig), Fld("MasterAuth", "masterAuth", &Cluster::MasterAuth),
        Fld("LoggingService", "loggingService", &Cluster::LoggingService),
        Fld("MonitoringService", "monitoringService", &Cluster::MonitoringService),
        Fld("Network", "network", &Cluster::Network), Fld("ClusterIpv4Cidr", "clusterIpv4Cidr", &Cluster::ClusterIpv4Cidr),
        Fld("AddonsConfig", "addonsConfig", &Cluster::AddonsConfig), Fld("Subnetwork", "subnetwork", &Cluster::Subnetwork),
        Fld("NodePools", "nodePools", &Cluster::NodePools), Fld("Locations", "locations", &Cluster::Locations),
        Fld("EnableKubernetesAlpha", "enableKubernetesAlpha", &Cluster::EnableKubernetesAlpha),
        Fld("ResourceLabels", "resourceLabels", &Cluster::ResourceLabels),
        Fld("LabelFingerprint", "labelFingerprint", &Cluster::LabelFingerprint),
        Fld("LegacyAbac", "legacyAbac", &Cluster::LegacyAbac),
        Fld("NetworkPolicy", "networkPolicy", &Cluster::NetworkPolicy),
        Fld("IpAllocationPolicy", "ipAllocationPolicy", &Cluster::IpAllocationPolicy),
        Fld("MasterAuthorizedNetworksConfig", "masterAuthorizedNetworksConfig", &Cluster::MasterAuthorizedNetworksConfig),
        Fld("MaintenancePolicy", "maintenancePolicy", &Cluster::MaintenancePolicy),
        Fld("BinaryAuthorization", "binaryAuthorization", &Cluster::BinaryAuthorization),
        Fld("PodSecurityPolicyConfig", "podSecurityPolicyConfig", &Cluster::PodSecurityPolicyConfig),
        Fld("Autoscaling", "autoscaling", &Cluster::Autoscaling),
        Fld("NetworkConfig", "networkConfig", &Cluster::NetworkConfig),
        Fld("DefaultMaxPodsConstraint", "defaultMaxPodsConstraint", &Cluster::DefaultMaxPodsConstraint),
        Fld("ResourceUsageExportConfig", "resourceUsageExportConfig", &Cluster::ResourceUsageExportConfig),
        Fld("AuthenticatorGroupsConfig", "authenticatorGroupsConfig", &Cluster::AuthenticatorGroupsConfig),
        Fld("PrivateClusterConfig", "privateClusterConfig", &Cluster::PrivateClusterConfig),
        Fld("VerticalPodAutoscaling", "verticalPodAutoscaling", &Cluster::VerticalPodAutoscaling),
        Fld("ShieldedNodes", "shieldedNodes", &Cluster::ShieldedNodes),
        Fld("ReleaseChannel", "releaseChannel", &Cluster::ReleaseChannel),
        Fld("WorkloadIdentityConfig", "workloadIdentityConfig", &Cluster::WorkloadIdentityConfig),
        Fld("DatabaseEncryption", "databaseEncryption", &Cluster::DatabaseEncryption),
        Fld("EnableBrell", "enableBrell", &Cluster::EnableBrell),
        Fld("InitialClusterVersion", "initialClusterVersion", &Cluster::InitialClusterVersion),
        Fld("SelfLink", "selfLink", &Cluster::SelfLink), Fld("Zone", "zone", &Cluster::Zone),
        Fld("Endpoint", "endpoint", &Cluster::Endpoint),
        Fld("CurrentMasterVersion", "currentMasterVersion", &Cluster::CurrentMasterVersion),
        Fld("CurrentNodeVersion", "currentNodeVersion", &Cluster::CurrentNodeVersion),
        Fld("Status", "status", &Cluster::Status), Fld("StatusMessage", "statusMessage", &Cluster::StatusMessage),
        Fld("ServicesIpv4Cidr", "servicesIpv4Cidr", &Cluster::ServicesIpv4Cidr),
        Fld("InstanceGroupUrls", "instanceGroupUrls", &Cluster::InstanceGroupUrls),
        Fld("Location", "location", &Cluster::Location),
        Fld("BrellIpv4CidrBlock", "brellIpv4CidrBlock", &Cluster::BrellIpv4CidrBlock));
  }
};

// ---- Requests ----

struct CreateClusterRequest {
  // The API expects the cluster under a "cluster" key, so the body is {"cluster":{"name":"c1"}};
  // the test fake takes it from there and the parent location from the request path. If the
  // optional is absent, the body is {}.
  std::optional<clusters::Cluster> Cluster;
  static constexpr auto Fields() { return std::make_tuple(Fld("Cluster", "cluster", &CreateClusterRequest::Cluster)); }
};

// The same wrapping for a pool, under "nodePool". The cluster it belongs to is not in the body;
// the fake takes it from the path.
struct CreateNodePoolRequest {
  std::optional<clusters::NodePool> NodePool;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("NodePool", "nodePool", &CreateNodePoolRequest::NodePool));
  }
};

// The members of a cluster change that the node-pool changes fill; the
// cluster update adds its own.
struct ClusterUpdate {
  // Says which pool the other members are about. Members left empty are not sent, so an image
  // change carries the pool and {"desiredImageType":".."} without touching the autoscaling.
  std::string DesiredNodePoolId;
  // Its own ForceSendFields still applies at this depth: to turn autoscaling off, the inner record
  // must name Enabled, or the update holds "desiredNodePoolAutoscaling": {}.
  std::optional<NodePoolAutoscaling> DesiredNodePoolAutoscaling;
  std::string DesiredImageType;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("DesiredNodePoolId", "desiredNodePoolId", &ClusterUpdate::DesiredNodePoolId),
                           Fld("DesiredNodePoolAutoscaling", "desiredNodePoolAutoscaling",
                               &ClusterUpdate::DesiredNodePoolAutoscaling),
                           Fld("DesiredImageType", "desiredImageType", &ClusterUpdate::DesiredImageType));
  }
};

struct UpdateClusterRequest {
  std::optional<ClusterUpdate> Update;
  static constexpr auto Fields() { return std::make_tuple(Fld("Update", "update", &UpdateClusterRequest::Update)); }
};

struct SetNodePoolSizeRequest {
  // Written as a JSON number, so 3 gives {"nodeCount":3}. Zero counts as empty and gives the body
  // {}.
  std::int64_t NodeCount = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("NodeCount", "nodeCount", &SetNodePoolSizeRequest::NodeCount));
  }
};

// Carries the whole management block, so a caller changing one switch should fill both from the
// wanted state and force the ones that are false.
struct SetNodePoolManagementRequest {
  std::optional<NodeManagement> Management;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Management", "management", &SetNodePoolManagementRequest::Management));
  }
};

// One request type for several kinds of change: fill the members being changed and the rest stay
// off the wire. An empty Locations list is therefore no change request, not a request to clear the
// list.
struct UpdateNodePoolRequest {
  std::string NodePoolId;
  std::string NodeVersion;
  std::vector<std::string> Locations;
  std::optional<clusters::UpgradeSettings> UpgradeSettings;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("NodePoolId", "nodePoolId", &UpdateNodePoolRequest::NodePoolId),
                           Fld("NodeVersion", "nodeVersion", &UpdateNodePoolRequest::NodeVersion),
                           Fld("Locations", "locations", &UpdateNodePoolRequest::Locations),
                           Fld("UpgradeSettings", "upgradeSettings", &UpdateNodePoolRequest::UpgradeSettings));
  }
};

// The long-running operation every changing call answers with; the waits
// poll it by name.
struct Operation {
  // The handle for polling; it must be kept from the first answer, since the later polls ask by
  // this name.
  std::string Name;
  std::string Status;
  // Blank when the answer has no text, so code building an error from it should also cover that
  // case.
  std::string StatusMessage;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &Operation::Name), Fld("Status", "status", &Operation::Status),
                           Fld("StatusMessage", "statusMessage", &Operation::StatusMessage));
  }
};

// ---- Compute API ----

// An instance group manager (compute API, versions v1 and beta): the link of
// its instance group and its target size.
struct InstanceGroupManager {
  // Links to the group, not to the manager itself. In the test fake the manager "m" has a link
  // ending in /instanceGroups/m-grp, so the group's name cannot be assumed to equal the manager's.
  std::string InstanceGroup;
  // The size asked for, read as a plain JSON number. Zero can mean a manager scaled to nothing or
  // an answer without the key; the record does not tell them apart.
  std::int64_t TargetSize = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("InstanceGroup", "instanceGroup", &InstanceGroupManager::InstanceGroup),
                           Fld("TargetSize", "targetSize", &InstanceGroupManager::TargetSize));
  }
};

}  // namespace provider::clusters
