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
