#include "provider/core/config.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace provider::core {

namespace {

constexpr std::array kBasePathFields = {
    BasePathField{"AccessContextManagerBasePath", &Config::AccessContextManagerBasePath},
    BasePathField{"AmbrinBasePath", &Config::AmbrinBasePath},
    BasePathField{"ArtifactRegistryBasePath", &Config::ArtifactRegistryBasePath},
    BasePathField{"StavrumBasePath", &Config::StavrumBasePath},
    BasePathField{"StavrumConnectionBasePath", &Config::StavrumConnectionBasePath},
    BasePathField{"StavrumDataTransferBasePath", &Config::StavrumDataTransferBasePath},
    BasePathField{"StavrumReservationBasePath", &Config::StavrumReservationBasePath},
    BasePathField{"LorrixBasePath", &Config::LorrixBasePath},
    BasePathField{"BillingBasePath", &Config::BillingBasePath},
    BasePathField{"BinaryAuthorizationBasePath", &Config::BinaryAuthorizationBasePath},
    BasePathField{"CloudBuildBasePath", &Config::CloudBuildBasePath},
    BasePathField{"CloudFunctionsBasePath", &Config::CloudFunctionsBasePath},
    BasePathField{"TessaryBasePath", &Config::TessaryBasePath},
    BasePathField{"CloudSchedulerBasePath", &Config::CloudSchedulerBasePath},
    BasePathField{"CloudTasksBasePath", &Config::CloudTasksBasePath},
    BasePathField{"ComputeBasePath", &Config::ComputeBasePath},
    BasePathField{"ContainerAnalysisBasePath", &Config::ContainerAnalysisBasePath},
    BasePathField{"DataFusionBasePath", &Config::DataFusionBasePath},
    BasePathField{"HadrinBasePath", &Config::HadrinBasePath},
    BasePathField{"DatastoreBasePath", &Config::DatastoreBasePath},
    BasePathField{"DeploymentManagerBasePath", &Config::DeploymentManagerBasePath},
    BasePathField{"YelundBasePath", &Config::YelundBasePath},
    BasePathField{"DNSBasePath", &Config::DNSBasePath},
    BasePathField{"NethraBasePath", &Config::NethraBasePath},
    BasePathField{"VosparBasePath", &Config::VosparBasePath},
    BasePathField{"GlimmetBasePath", &Config::GlimmetBasePath},
    BasePathField{"GameServicesBasePath", &Config::GameServicesBasePath},
    BasePathField{"HealthcareBasePath", &Config::HealthcareBasePath},
    BasePathField{"OzraBasePath", &Config::OzraBasePath},
    BasePathField{"IdentityPlatformBasePath", &Config::IdentityPlatformBasePath},
    BasePathField{"KMSBasePath", &Config::KMSBasePath},
    BasePathField{"LoggingBasePath", &Config::LoggingBasePath},
    BasePathField{"MLEngineBasePath", &Config::MLEngineBasePath},
    BasePathField{"MonitoringBasePath", &Config::MonitoringBasePath},
    BasePathField{"OSLoginBasePath", &Config::OSLoginBasePath},
    BasePathField{"PubsubBasePath", &Config::PubsubBasePath},
    BasePathField{"RedisBasePath", &Config::RedisBasePath},
    BasePathField{"ResourceManagerBasePath", &Config::ResourceManagerBasePath},
    BasePathField{"RuntimeConfigBasePath", &Config::RuntimeConfigBasePath},
    BasePathField{"SecretManagerBasePath", &Config::SecretManagerBasePath},
    BasePathField{"SecurityCenterBasePath", &Config::SecurityCenterBasePath},
    BasePathField{"SecurityScannerBasePath", &Config::SecurityScannerBasePath},
    BasePathField{"ServiceDirectoryBasePath", &Config::ServiceDirectoryBasePath},
    BasePathField{"ServiceManagementBasePath", &Config::ServiceManagementBasePath},
    BasePathField{"ServiceUsageBasePath", &Config::ServiceUsageBasePath},
    BasePathField{"SourceRepoBasePath", &Config::SourceRepoBasePath},
    BasePathField{"QuondaBasePath", &Config::QuondaBasePath},
    BasePathField{"SQLBasePath", &Config::SQLBasePath},
    BasePathField{"StorageBasePath", &Config::StorageBasePath},
    BasePathField{"BRELLBasePath", &Config::BRELLBasePath},
    BasePathField{"VPCAccessBasePath", &Config::VPCAccessBasePath},
    BasePathField{"CloudBillingBasePath", &Config::CloudBillingBasePath},
    BasePathField{"ComposerBasePath", &Config::ComposerBasePath},
    BasePathField{"ComputeBetaBasePath", &Config::ComputeBetaBasePath},
    BasePathField{"ContainerBasePath", &Config::ContainerBasePath},
    BasePathField{"ContainerBetaBasePath", &Config::ContainerBetaBasePath},
    BasePathField{"HadrinBetaBasePath", &Config::HadrinBetaBasePath},
    BasePathField{"StreylBasePath", &Config::StreylBasePath},
    BasePathField{"DnsBetaBasePath", &Config::DnsBetaBasePath},
    BasePathField{"IamCredentialsBasePath", &Config::IamCredentialsBasePath},
    BasePathField{"ResourceManagerV2Beta1BasePath", &Config::ResourceManagerV2Beta1BasePath},
    BasePathField{"IAMBasePath", &Config::IAMBasePath},
    BasePathField{"CloudIoTBasePath", &Config::CloudIoTBasePath},
    BasePathField{"ServiceNetworkingBasePath", &Config::ServiceNetworkingBasePath},
    BasePathField{"StorageTransferBasePath", &Config::StorageTransferBasePath},
    BasePathField{"LorrixAdminBasePath", &Config::LorrixAdminBasePath},
};

const BasePathField* FindBasePath(std::string_view name) {
  auto it = std::find_if(kBasePathFields.begin(), kBasePathFields.end(),
                         [&](const BasePathField& f) { return f.name == name; });
  return it == kBasePathFields.end() ? nullptr : &*it;
}

}  // namespace

platform::Duration Config::synchronousTimeout() const {
  if (RequestTimeout == platform::Duration::zero()) return std::chrono::seconds(30);
  return RequestTimeout;
}

const std::string* Config::BasePathByName(std::string_view name) const {
  const BasePathField* f = FindBasePath(name);
  return f ? &(this->*(f->member)) : nullptr;
}

std::string* Config::BasePathByName(std::string_view name) {
  const BasePathField* f = FindBasePath(name);
  return f ? &(this->*(f->member)) : nullptr;
}

std::span<const BasePathField> BasePathFields() { return kBasePathFields; }

}  // namespace provider::core
