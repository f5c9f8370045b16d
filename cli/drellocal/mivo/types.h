// The managed-Kubernetes API's records (v1beta1) that the cluster and
// node-pool controllers read, compare and send. Only the fields the
// controllers use are modelled: a field that the cloud returns and no
// document sets is not a field here, so it can never show up as a change.
// Field names are those of the change paths ("Config.MachineType"); the wire
// names are the API's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/drellocal/mivo/record.h"

namespace cli::drellocal::mivo {

struct NodePoolAutoscaling {
  bool Enabled = false;
  std::int64_t MinNodeCount = 0;
  std::int64_t MaxNodeCount = 0;
  static constexpr const char* kGoType = "container.NodePoolAutoscaling";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &NodePoolAutoscaling::Enabled),
                           Fld("MinNodeCount", "minNodeCount", &NodePoolAutoscaling::MinNodeCount),
                           Fld("MaxNodeCount", "maxNodeCount", &NodePoolAutoscaling::MaxNodeCount));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const NodePoolAutoscaling&) const = default;
};

struct UpgradeSettings {
  std::int64_t MaxSurge = 0;
  std::int64_t MaxUnavailable = 0;
  static constexpr const char* kGoType = "container.UpgradeSettings";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MaxSurge", "maxSurge", &UpgradeSettings::MaxSurge),
                           Fld("MaxUnavailable", "maxUnavailable", &UpgradeSettings::MaxUnavailable));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const UpgradeSettings&) const = default;
};

struct NodeManagement {
  bool AutoUpgrade = false;
  bool AutoRepair = false;
  static constexpr const char* kGoType = "container.NodeManagement";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("AutoUpgrade", "autoUpgrade", &NodeManagement::AutoUpgrade),
                           Fld("AutoRepair", "autoRepair", &NodeManagement::AutoRepair));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const NodeManagement&) const = default;
};

struct WorkloadMetadataConfig {
  std::string NodeMetadata;
  static constexpr const char* kGoType = "container.WorkloadMetadataConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("NodeMetadata", "nodeMetadata", &WorkloadMetadataConfig::NodeMetadata));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const WorkloadMetadataConfig&) const = default;
};

struct ShieldedInstanceConfig {
  bool EnableIntegrityMonitoring = false;
  static constexpr const char* kGoType = "container.ShieldedInstanceConfig";
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("EnableIntegrityMonitoring", "enableIntegrityMonitoring", &ShieldedInstanceConfig::EnableIntegrityMonitoring));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const ShieldedInstanceConfig&) const = default;
};

struct NodeConfig {
  std::string MachineType;
  std::int64_t DiskSizeGb = 0;
  std::string DiskType;
  std::string ImageType;
  std::vector<std::string> Tags;
  bool Preemptible = false;
  std::string ServiceAccount;
  std::optional<mivo::WorkloadMetadataConfig> WorkloadMetadataConfig;
  std::vector<std::string> OauthScopes;
  std::map<std::string, std::string> Metadata;
  std::string MinCpuPlatform;
  std::optional<mivo::ShieldedInstanceConfig> ShieldedInstanceConfig;
  static constexpr const char* kGoType = "container.NodeConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MachineType", "machineType", &NodeConfig::MachineType),
                           Fld("DiskSizeGb", "diskSizeGb", &NodeConfig::DiskSizeGb),
                           Fld("DiskType", "diskType", &NodeConfig::DiskType),
                           Fld("ImageType", "imageType", &NodeConfig::ImageType),
                           Fld("Tags", "tags", &NodeConfig::Tags),
                           Fld("Preemptible", "preemptible", &NodeConfig::Preemptible),
                           Fld("ServiceAccount", "serviceAccount", &NodeConfig::ServiceAccount),
                           Fld("WorkloadMetadataConfig", "workloadMetadataConfig", &NodeConfig::WorkloadMetadataConfig),
                           Fld("OauthScopes", "oauthScopes", &NodeConfig::OauthScopes),
                           Fld("Metadata", "metadata", &NodeConfig::Metadata),
                           Fld("MinCpuPlatform", "minCpuPlatform", &NodeConfig::MinCpuPlatform),
                           Fld("ShieldedInstanceConfig", "shieldedInstanceConfig", &NodeConfig::ShieldedInstanceConfig));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const NodeConfig&) const = default;
};

struct MaxPodsConstraint {
  std::int64_t MaxPodsPerNode = 0;
  static constexpr const char* kGoType = "container.MaxPodsConstraint";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("MaxPodsPerNode", "maxPodsPerNode", &MaxPodsConstraint::MaxPodsPerNode));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const MaxPodsConstraint&) const = default;
};

struct StatusCondition {
  std::string Code;
  std::string Message;
  static constexpr const char* kGoType = "container.StatusCondition";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Code", "code", &StatusCondition::Code),
                           Fld("Message", "message", &StatusCondition::Message));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const StatusCondition&) const = default;
};

struct NodePool {
  std::string Name;
  std::optional<NodeConfig> Config;
  std::int64_t InitialNodeCount = 0;
  std::vector<std::string> Locations;
  std::string SelfLink;
  std::string Version;
  std::vector<std::string> InstanceGroupUrls;
  std::string Status;
  std::string StatusMessage;
  std::optional<NodePoolAutoscaling> Autoscaling;
  std::optional<NodeManagement> Management;
  std::optional<mivo::MaxPodsConstraint> MaxPodsConstraint;
  std::vector<StatusCondition> Conditions;
  std::int64_t PodIpv4CidrSize = 0;
  std::optional<mivo::UpgradeSettings> UpgradeSettings;
  static constexpr const char* kGoType = "container.NodePool";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &NodePool::Name), Fld("Config", "config", &NodePool::Config),
                           Fld("InitialNodeCount", "initialNodeCount", &NodePool::InitialNodeCount),
                           Fld("Locations", "locations", &NodePool::Locations),
                           Fld("SelfLink", "selfLink", &NodePool::SelfLink),
                           Fld("Version", "version", &NodePool::Version),
                           Fld("InstanceGroupUrls", "instanceGroupUrls", &NodePool::InstanceGroupUrls),
                           Fld("Status", "status", &NodePool::Status),
                           Fld("StatusMessage", "statusMessage", &NodePool::StatusMessage),
                           Fld("Autoscaling", "autoscaling", &NodePool::Autoscaling),
                           Fld("Management", "management", &NodePool::Management),
                           Fld("MaxPodsConstraint", "maxPodsConstraint", &NodePool::MaxPodsConstraint),
                           Fld("Conditions", "conditions", &NodePool::Conditions),
                           Fld("PodIpv4CidrSize", "podIpv4CidrSize", &NodePool::PodIpv4CidrSize),
                           Fld("UpgradeSettings", "upgradeSettings", &NodePool::UpgradeSettings));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const NodePool&) const = default;
};

// Requests of the node-pool calls.

struct CreateNodePoolRequest {
  std::string Parent;
  std::optional<mivo::NodePool> NodePool;
  static constexpr const char* kGoType = "container.CreateNodePoolRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Parent", "parent", &CreateNodePoolRequest::Parent),
                           Fld("NodePool", "nodePool", &CreateNodePoolRequest::NodePool));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct UpdateNodePoolRequest {
  std::string Name;
  std::string NodeVersion;
  std::optional<mivo::WorkloadMetadataConfig> WorkloadMetadataConfig;
  std::optional<mivo::UpgradeSettings> UpgradeSettings;
  static constexpr const char* kGoType = "container.UpdateNodePoolRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &UpdateNodePoolRequest::Name),
                           Fld("NodeVersion", "nodeVersion", &UpdateNodePoolRequest::NodeVersion),
                           Fld("WorkloadMetadataConfig", "workloadMetadataConfig",
                               &UpdateNodePoolRequest::WorkloadMetadataConfig),
                           Fld("UpgradeSettings", "upgradeSettings", &UpdateNodePoolRequest::UpgradeSettings));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct SetNodePoolAutoscalingRequest {
  std::string Name;
  std::optional<NodePoolAutoscaling> Autoscaling;
  static constexpr const char* kGoType = "container.SetNodePoolAutoscalingRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &SetNodePoolAutoscalingRequest::Name),
                           Fld("Autoscaling", "autoscaling", &SetNodePoolAutoscalingRequest::Autoscaling));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct SetNodePoolManagementRequest {
  std::string Name;
  std::optional<NodeManagement> Management;
  static constexpr const char* kGoType = "container.SetNodePoolManagementRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &SetNodePoolManagementRequest::Name),
                           Fld("Management", "management", &SetNodePoolManagementRequest::Management));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

// The cluster record and its sub-records. Sub-records whose fields no
// controller reads are modelled without fields: the cloud's values in them
// are never compared.

struct AddonDisabled {
  bool Disabled = false;
  static constexpr const char* kGoType = "container.AddonConfig";
  static constexpr auto Fields() { return std::make_tuple(Fld("Disabled", "disabled", &AddonDisabled::Disabled)); }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const AddonDisabled&) const = default;
};

struct AddonsConfig {
  std::optional<AddonDisabled> TessaryConfig;
  std::optional<AddonDisabled> HorizontalPodAutoscaling;
  std::optional<AddonDisabled> HttpLoadBalancing;
  std::optional<AddonDisabled> IstioConfig;
  std::optional<AddonDisabled> KubernetesDashboard;
  std::optional<AddonDisabled> NetworkPolicyConfig;
  static constexpr const char* kGoType = "container.AddonsConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("TessaryConfig", "tessaryConfig", &AddonsConfig::TessaryConfig),
                           Fld("HorizontalPodAutoscaling", "horizontalPodAutoscaling", &AddonsConfig::HorizontalPodAutoscaling),
                           Fld("HttpLoadBalancing", "httpLoadBalancing", &AddonsConfig::HttpLoadBalancing),
                           Fld("IstioConfig", "istioConfig", &AddonsConfig::IstioConfig),
                           Fld("KubernetesDashboard", "kubernetesDashboard", &AddonsConfig::KubernetesDashboard),
                           Fld("NetworkPolicyConfig", "networkPolicyConfig", &AddonsConfig::NetworkPolicyConfig));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const AddonsConfig&) const = default;
};

// A sub-record that the controllers only create empty or clear.
template <const char* Name>
struct OpaqueRecord {
  static constexpr const char* kGoType = Name;
  static constexpr auto Fields() { return std::tuple<>(); }
  auto GoFields() const { return std::tuple<>(); }
  void GoFormat(platform::FmtState& st) const { st.Write("{}"); }
  bool operator==(const OpaqueRecord&) const = default;
};
inline constexpr char kClientCertificateConfigType[] = "container.ClientCertificateConfig";
inline constexpr char kLegacyAbacType[] = "container.LegacyAbac";
inline constexpr char kAuthenticatorGroupsConfigType[] = "container.AuthenticatorGroupsConfig";
inline constexpr char kNetworkPolicyType[] = "container.NetworkPolicy";
inline constexpr char kShieldedNodesType[] = "container.ShieldedNodes";
inline constexpr char kClusterTelemetryType[] = "container.ClusterTelemetry";
inline constexpr char kTierSettingsType[] = "container.TierSettings";
inline constexpr char kPodSecurityPolicyConfigType[] = "container.PodSecurityPolicyConfig";
using ClientCertificateConfig = OpaqueRecord<kClientCertificateConfigType>;
using LegacyAbac = OpaqueRecord<kLegacyAbacType>;
using AuthenticatorGroupsConfig = OpaqueRecord<kAuthenticatorGroupsConfigType>;
using NetworkPolicy = OpaqueRecord<kNetworkPolicyType>;
using ShieldedNodes = OpaqueRecord<kShieldedNodesType>;
using ClusterTelemetry = OpaqueRecord<kClusterTelemetryType>;
// Only their presence is compared (and ignored by the planner).
using TierSettings = OpaqueRecord<kTierSettingsType>;
using PodSecurityPolicyConfig = OpaqueRecord<kPodSecurityPolicyConfigType>;

// The cloud fills these in; the planner ignores them while the document
// leaves them empty.
struct NetworkConfig {
  std::string Network;
  std::string Subnetwork;
  static constexpr const char* kGoType = "container.NetworkConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Network", "network", &NetworkConfig::Network),
                           Fld("Subnetwork", "subnetwork", &NetworkConfig::Subnetwork));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const NetworkConfig&) const = default;
};

struct MaintenancePolicy {
  std::string ResourceVersion;
  static constexpr const char* kGoType = "container.MaintenancePolicy";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("ResourceVersion", "resourceVersion", &MaintenancePolicy::ResourceVersion));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const MaintenancePolicy&) const = default;
};

struct MasterAuth {
  std::string Username;
  std::string Password;  // a secret: masked in every printed form
  std::optional<mivo::ClientCertificateConfig> ClientCertificateConfig;
  std::string ClusterCaCertificate;
  std::string ClientKey;  // a secret
  static constexpr const char* kGoType = "container.MasterAuth";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Username", "username", &MasterAuth::Username),
                           Fld("Password", "password", &MasterAuth::Password),
                           Fld("ClientCertificateConfig", "clientCertificateConfig", &MasterAuth::ClientCertificateConfig),
                           Fld("ClusterCaCertificate", "clusterCaCertificate", &MasterAuth::ClusterCaCertificate),
                           Fld("ClientKey", "clientKey", &MasterAuth::ClientKey));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const MasterAuth&) const = default;
};

struct IpAllocationPolicy {
  bool UseIpAliases = false;
  std::string ClusterSecondaryRangeName;
  std::string ServicesSecondaryRangeName;
  // The ranges the cloud chose.
  std::string ServicesIpv4Cidr;
  std::string ServicesIpv4CidrBlock;
  std::string ClusterIpv4Cidr;
  std::string ClusterIpv4CidrBlock;
  static constexpr const char* kGoType = "container.IPAllocationPolicy";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("UseIpAliases", "useIpAliases", &IpAllocationPolicy::UseIpAliases),
                           Fld("ClusterSecondaryRangeName", "clusterSecondaryRangeName",
                               &IpAllocationPolicy::ClusterSecondaryRangeName),
                           Fld("ServicesSecondaryRangeName", "servicesSecondaryRangeName",
                               &IpAllocationPolicy::ServicesSecondaryRangeName),
                           Fld("ServicesIpv4Cidr", "servicesIpv4Cidr", &IpAllocationPolicy::ServicesIpv4Cidr),
                           Fld("ServicesIpv4CidrBlock", "servicesIpv4CidrBlock", &IpAllocationPolicy::ServicesIpv4CidrBlock),
                           Fld("ClusterIpv4Cidr", "clusterIpv4Cidr", &IpAllocationPolicy::ClusterIpv4Cidr),
                           Fld("ClusterIpv4CidrBlock", "clusterIpv4CidrBlock", &IpAllocationPolicy::ClusterIpv4CidrBlock));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const IpAllocationPolicy&) const = default;
};

struct PrivateClusterConfig {
  bool EnablePrivateNodes = false;
  bool EnablePrivateEndpoint = false;
  std::string MasterIpv4CidrBlock;
  std::string PrivateEndpoint;
  std::string PublicEndpoint;
  std::string PeeringName;
  static constexpr const char* kGoType = "container.PrivateClusterConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("EnablePrivateNodes", "enablePrivateNodes", &PrivateClusterConfig::EnablePrivateNodes),
                           Fld("EnablePrivateEndpoint", "enablePrivateEndpoint", &PrivateClusterConfig::EnablePrivateEndpoint),
                           Fld("MasterIpv4CidrBlock", "masterIpv4CidrBlock", &PrivateClusterConfig::MasterIpv4CidrBlock),
                           Fld("PrivateEndpoint", "privateEndpoint", &PrivateClusterConfig::PrivateEndpoint),
                           Fld("PublicEndpoint", "publicEndpoint", &PrivateClusterConfig::PublicEndpoint),
                           Fld("PeeringName", "peeringName", &PrivateClusterConfig::PeeringName));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const PrivateClusterConfig&) const = default;
};

struct MasterAuthorizedNetworksConfig {
  bool Enabled = false;
  static constexpr const char* kGoType = "container.MasterAuthorizedNetworksConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Enabled", "enabled", &MasterAuthorizedNetworksConfig::Enabled));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const MasterAuthorizedNetworksConfig&) const = default;
};

struct WorkloadIdentityConfig {
  std::string IdentityNamespace;
  static constexpr const char* kGoType = "container.WorkloadIdentityConfig";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("IdentityNamespace", "identityNamespace", &WorkloadIdentityConfig::IdentityNamespace));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const WorkloadIdentityConfig&) const = default;
};

struct ReleaseChannel {
  std::string Channel;
  static constexpr const char* kGoType = "container.ReleaseChannel";
  static constexpr auto Fields() { return std::make_tuple(Fld("Channel", "channel", &ReleaseChannel::Channel)); }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const ReleaseChannel&) const = default;
};

struct DatabaseEncryption {
  std::string State;
  static constexpr const char* kGoType = "container.DatabaseEncryption";
  static constexpr auto Fields() { return std::make_tuple(Fld("State", "state", &DatabaseEncryption::State)); }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const DatabaseEncryption&) const = default;
};

struct Cluster {
  std::string Name;
  std::string Location;
  std::string CurrentMasterVersion;
  std::string InitialClusterVersion;
  std::string LoggingService;
  std::string MonitoringService;
  std::map<std::string, std::string> ResourceLabels;
  std::string LabelFingerprint;
  bool EnableKubernetesAlpha = false;
  std::string Network;
  std::string Subnetwork;
  std::optional<mivo::LegacyAbac> LegacyAbac;
  std::optional<mivo::MasterAuth> MasterAuth;
  std::optional<mivo::NetworkConfig> NetworkConfig;
  std::optional<mivo::AddonsConfig> AddonsConfig;
  std::optional<mivo::DatabaseEncryption> DatabaseEncryption;
  std::optional<mivo::AuthenticatorGroupsConfig> AuthenticatorGroupsConfig;
  std::optional<mivo::IpAllocationPolicy> IpAllocationPolicy;
  std::optional<mivo::MaintenancePolicy> MaintenancePolicy;
  std::optional<mivo::MasterAuthorizedNetworksConfig> MasterAuthorizedNetworksConfig;
  std::optional<mivo::PrivateClusterConfig> PrivateClusterConfig;
  std::optional<mivo::NetworkPolicy> NetworkPolicy;
  std::optional<mivo::WorkloadIdentityConfig> WorkloadIdentityConfig;
  std::optional<mivo::ShieldedNodes> ShieldedNodes;
  std::optional<mivo::ReleaseChannel> ReleaseChannel;
  std::optional<mivo::ClusterTelemetry> ClusterTelemetry;
  std::optional<mivo::MaxPodsConstraint> DefaultMaxPodsConstraint;
  std::optional<mivo::NodeConfig> NodeConfig;
  std::int64_t NodeIpv4CidrSize = 0;
  std::optional<mivo::TierSettings> TierSettings;
  std::optional<mivo::PodSecurityPolicyConfig> PodSecurityPolicyConfig;
  std::vector<NodePool> NodePools;
  std::string SelfLink;
  std::string Zone;
  std::string Endpoint;
  std::vector<std::string> InstanceGroupUrls;
  std::string CreateTime;
  std::string Status;
  std::string StatusMessage;
  std::vector<std::string> Locations;
  std::vector<StatusCondition> Conditions;
  bool PrivateCluster = false;
  std::string MasterIpv4CidrBlock;
  std::string ServicesIpv4Cidr;
  std::string ClusterIpv4Cidr;
  std::string CurrentNodeVersion;
  std::int64_t CurrentNodeCount = 0;
  static constexpr const char* kGoType = "container.Cluster";
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("Name", "name", &Cluster::Name), Fld("Location", "location", &Cluster::Location),
        Fld("CurrentMasterVersion", "currentMasterVersion", &Cluster::CurrentMasterVersion),
        Fld("InitialClusterVersion", "initialClusterVersion", &Cluster::InitialClusterVersion),
        Fld("LoggingService", "loggingService", &Cluster::LoggingService),
        Fld("MonitoringService", "monitoringService", &Cluster::MonitoringService),
        Fld("ResourceLabels", "resourceLabels", &Cluster::ResourceLabels),
        Fld("LabelFingerprint", "labelFingerprint", &Cluster::LabelFingerprint),
        Fld("EnableKubernetesAlpha", "enableKubernetesAlpha", &Cluster::EnableKubernetesAlpha),
        Fld("Network", "network", &Cluster::Network), Fld("Subnetwork", "subnetwork", &Cluster::Subnetwork),
        Fld("LegacyAbac", "legacyAbac", &Cluster::LegacyAbac), Fld("MasterAuth", "masterAuth", &Cluster::MasterAuth),
        Fld("NetworkConfig", "networkConfig", &Cluster::NetworkConfig),
        Fld("AddonsConfig", "addonsConfig", &Cluster::AddonsConfig),
        Fld("DatabaseEncryption", "databaseEncryption", &Cluster::DatabaseEncryption),
        Fld("AuthenticatorGroupsConfig", "authenticatorGroupsConfig", &Cluster::AuthenticatorGroupsConfig),
        Fld("IpAllocationPolicy", "ipAllocationPolicy", &Cluster::IpAllocationPolicy),
        Fld("MaintenancePolicy", "maintenancePolicy", &Cluster::MaintenancePolicy),
        Fld("MasterAuthorizedNetworksConfig", "masterAuthorizedNetworksConfig", &Cluster::MasterAuthorizedNetworksConfig),
        Fld("PrivateClusterConfig", "privateClusterConfig", &Cluster::PrivateClusterConfig),
        Fld("NetworkPolicy", "networkPolicy", &Cluster::NetworkPolicy),
        Fld("WorkloadIdentityConfig", "workloadIdentityConfig", &Cluster::WorkloadIdentityConfig),
        Fld("ShieldedNodes", "shieldedNodes", &Cluster::ShieldedNodes),
        Fld("ReleaseChannel", "releaseChannel", &Cluster::ReleaseChannel),
        Fld("ClusterTelemetry", "clusterTelemetry", &Cluster::ClusterTelemetry),
        Fld("DefaultMaxPodsConstraint", "defaultMaxPodsConstraint", &Cluster::DefaultMaxPodsConstraint),
        Fld("NodeConfig", "nodeConfig", &Cluster::NodeConfig),
        Fld("NodeIpv4CidrSize", "nodeIpv4CidrSize", &Cluster::NodeIpv4CidrSize),
        Fld("TierSettings", "tierSettings", &Cluster::TierSettings),
        Fld("PodSecurityPolicyConfig", "podSecurityPolicyConfig", &Cluster::PodSecurityPolicyConfig),
        Fld("NodePools", "nodePools", &Cluster::NodePools),
        Fld("SelfLink", "selfLink", &Cluster::SelfLink), Fld("Zone", "zone", &Cluster::Zone),
        Fld("Endpoint", "endpoint", &Cluster::Endpoint),
        Fld("InstanceGroupUrls", "instanceGroupUrls", &Cluster::InstanceGroupUrls),
        Fld("CreateTime", "createTime", &Cluster::CreateTime), Fld("Status", "status", &Cluster::Status),
        Fld("StatusMessage", "statusMessage", &Cluster::StatusMessage),
        Fld("Locations", "locations", &Cluster::Locations), Fld("Conditions", "conditions", &Cluster::Conditions),
        Fld("PrivateCluster", "privateCluster", &Cluster::PrivateCluster),
        Fld("MasterIpv4CidrBlock", "masterIpv4CidrBlock", &Cluster::MasterIpv4CidrBlock),
        Fld("ServicesIpv4Cidr", "servicesIpv4Cidr", &Cluster::ServicesIpv4Cidr),
        Fld("ClusterIpv4Cidr", "clusterIpv4Cidr", &Cluster::ClusterIpv4Cidr),
        Fld("CurrentNodeVersion", "currentNodeVersion", &Cluster::CurrentNodeVersion),
        Fld("CurrentNodeCount", "currentNodeCount", &Cluster::CurrentNodeCount));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
  bool operator==(const Cluster&) const = default;
};

// Requests of the cluster calls.

struct ClusterUpdate {
  std::string DesiredMasterVersion;
  std::string DesiredLoggingService;
  std::string DesiredMonitoringService;
  std::optional<WorkloadIdentityConfig> DesiredWorkloadIdentityConfig;
  std::optional<AddonsConfig> DesiredAddonsConfig;
  static constexpr const char* kGoType = "container.ClusterUpdate";
  static constexpr auto Fields() {
    return std::make_tuple(
        Fld("DesiredMasterVersion", "desiredMasterVersion", &ClusterUpdate::DesiredMasterVersion),
        Fld("DesiredLoggingService", "desiredLoggingService", &ClusterUpdate::DesiredLoggingService),
        Fld("DesiredMonitoringService", "desiredMonitoringService", &ClusterUpdate::DesiredMonitoringService),
        Fld("DesiredWorkloadIdentityConfig", "desiredWorkloadIdentityConfig", &ClusterUpdate::DesiredWorkloadIdentityConfig),
        Fld("DesiredAddonsConfig", "desiredAddonsConfig", &ClusterUpdate::DesiredAddonsConfig));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct UpdateClusterRequest {
  std::string Name;
  std::optional<ClusterUpdate> Update;
  static constexpr const char* kGoType = "container.UpdateClusterRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &UpdateClusterRequest::Name),
                           Fld("Update", "update", &UpdateClusterRequest::Update));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct CreateClusterRequest {
  std::string Parent;
  std::optional<mivo::Cluster> Cluster;
  static constexpr const char* kGoType = "container.CreateClusterRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Parent", "parent", &CreateClusterRequest::Parent),
                           Fld("Cluster", "cluster", &CreateClusterRequest::Cluster));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct SetMasterAuthRequest {
  std::string Name;
  std::string Action;
  std::optional<MasterAuth> Update;
  static constexpr const char* kGoType = "container.SetMasterAuthRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &SetMasterAuthRequest::Name),
                           Fld("Action", "action", &SetMasterAuthRequest::Action),
                           Fld("Update", "update", &SetMasterAuthRequest::Update));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

struct SetLabelsRequest {
  std::string Name;
  std::map<std::string, std::string> ResourceLabels;
  std::string LabelFingerprint;
  static constexpr const char* kGoType = "container.SetLabelsRequest";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &SetLabelsRequest::Name),
                           Fld("ResourceLabels", "resourceLabels", &SetLabelsRequest::ResourceLabels),
                           Fld("LabelFingerprint", "labelFingerprint", &SetLabelsRequest::LabelFingerprint));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

// The error record of a finished operation.
struct OperationError {
  std::int64_t Code = 0;
  std::string Message;
  static constexpr const char* kGoType = "container.Status";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Code", "code", &OperationError::Code),
                           Fld("Message", "message", &OperationError::Message));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

// The long-running operation that every changing call answers with.
struct Operation {
  std::string Name;
  std::string Zone;
  std::string Location;
  std::string SelfLink;
  std::string Status;
  std::string StatusMessage;
  std::optional<OperationError> Error;
  static constexpr const char* kGoType = "container.Operation";
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Name", "name", &Operation::Name), Fld("Zone", "zone", &Operation::Zone),
                           Fld("Location", "location", &Operation::Location),
                           Fld("SelfLink", "selfLink", &Operation::SelfLink),
                           Fld("Status", "status", &Operation::Status),
                           Fld("StatusMessage", "statusMessage", &Operation::StatusMessage),
                           Fld("Error", "error", &Operation::Error));
  }
  auto GoFields() const { return GoFieldsOf(*this); }
};

}  // namespace cli::drellocal::mivo
