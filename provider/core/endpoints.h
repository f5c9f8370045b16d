// The per-service API endpoints: each service's default base path, the
// endpoint settings ("<service>_custom_endpoint", defaulting from
// "ZENTARA_<KEY>" and then from the default base path) with the Config
// members that each fills, and the separately defined endpoint entries whose
// default chains are made once when the program starts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vz/types.h"

namespace provider::core {

// Default base paths: "https://", the service's host and the API path.
extern const std::string AccessContextManagerDefaultBasePath;
extern const std::string AmbrinDefaultBasePath;
extern const std::string ArtifactRegistryDefaultBasePath;
extern const std::string StavrumDefaultBasePath;
extern const std::string StavrumConnectionDefaultBasePath;
extern const std::string StavrumDataTransferDefaultBasePath;
extern const std::string StavrumReservationDefaultBasePath;
extern const std::string LorrixDefaultBasePath;
extern const std::string LorrixAdminDefaultBasePath;
extern const std::string BillingDefaultBasePath;
extern const std::string BinaryAuthorizationDefaultBasePath;
extern const std::string CloudBuildDefaultBasePath;
extern const std::string CloudFunctionsDefaultBasePath;
extern const std::string TessaryDefaultBasePath;
extern const std::string CloudSchedulerDefaultBasePath;
extern const std::string CloudTasksDefaultBasePath;
extern const std::string ComputeDefaultBasePath;
extern const std::string ContainerAnalysisDefaultBasePath;
extern const std::string DataFusionDefaultBasePath;
extern const std::string HadrinDefaultBasePath;
extern const std::string DatastoreDefaultBasePath;
extern const std::string DeploymentManagerDefaultBasePath;
extern const std::string YelundDefaultBasePath;
extern const std::string DNSDefaultBasePath;
extern const std::string NethraDefaultBasePath;
extern const std::string VosparDefaultBasePath;
extern const std::string GlimmetDefaultBasePath;
extern const std::string GameServicesDefaultBasePath;
extern const std::string HealthcareDefaultBasePath;
extern const std::string OzraDefaultBasePath;
extern const std::string IdentityPlatformDefaultBasePath;
extern const std::string KMSDefaultBasePath;
extern const std::string LoggingDefaultBasePath;
extern const std::string MLEngineDefaultBasePath;
extern const std::string MonitoringDefaultBasePath;
extern const std::string OSLoginDefaultBasePath;
extern const std::string PubsubDefaultBasePath;
extern const std::string RedisDefaultBasePath;
extern const std::string ResourceManagerDefaultBasePath;
extern const std::string RuntimeConfigDefaultBasePath;
extern const std::string SecretManagerDefaultBasePath;
extern const std::string SecurityCenterDefaultBasePath;
extern const std::string SecurityScannerDefaultBasePath;
extern const std::string ServiceDirectoryDefaultBasePath;
extern const std::string ServiceManagementDefaultBasePath;
extern const std::string ServiceUsageDefaultBasePath;
extern const std::string SourceRepoDefaultBasePath;
extern const std::string QuondaDefaultBasePath;
extern const std::string SQLDefaultBasePath;
extern const std::string StorageDefaultBasePath;
extern const std::string BRELLDefaultBasePath;
extern const std::string VPCAccessDefaultBasePath;
extern const std::string CloudBillingDefaultBasePath;
extern const std::string ComposerDefaultBasePath;
extern const std::string ComputeBetaDefaultBasePath;
extern const std::string ContainerDefaultBasePath;
extern const std::string ContainerBetaDefaultBasePath;
extern const std::string HadrinBetaDefaultBasePath;
extern const std::string StreylDefaultBasePath;
extern const std::string DnsBetaDefaultBasePath;
extern const std::string IamCredentialsDefaultBasePath;
extern const std::string ResourceManagerV2Beta1DefaultBasePath;
extern const std::string IAMDefaultBasePath;
extern const std::string ServiceNetworkingDefaultBasePath;
extern const std::string CloudIoTDefaultBasePath;
extern const std::string StorageTransferDefaultBasePath;

// One endpoint setting.
struct EndpointSetting {
  std::string_view key;           // "compute_custom_endpoint"
  std::string_view envVar;        // "ZENTARA_COMPUTE_CUSTOM_ENDPOINT"
  const std::string* defaultBasePath;
  std::string_view configField;   // the Config base-path member it fills
  std::string_view configField2;  // a second member, or empty
};

// The 66 endpoint settings in registration order.
std::span<const EndpointSetting> EndpointSettings();

// A default that is the first non-empty one of the environment variables,
// else the fallback.
platform::vz::SchemaDefaultFunc multiEnvDefaultFunc(std::vector<std::string> vars, platform::vz::Value fallback);

// The value of an endpoint setting must end in "/<segment>/".
platform::vz::Diagnostics validateCustomEndpoint(const platform::vz::Value& v, const std::string& k);

// A separately defined endpoint entry: an optional text setting validated by
// validateCustomEndpoint whose default is its variable, else its base path.
struct EndpointEntry {
  std::string_view key;
  std::string envVar;
  std::string defaultBasePath;
  platform::vz::SchemaDefaultFunc defaultFunc;
};

extern const std::string_view CloudBillingCustomEndpointEntryKey;
extern const EndpointEntry CloudBillingCustomEndpointEntry;
extern const std::string_view ComposerCustomEndpointEntryKey;
extern const EndpointEntry ComposerCustomEndpointEntry;
extern const std::string_view ComputeBetaCustomEndpointEntryKey;
extern const EndpointEntry ComputeBetaCustomEndpointEntry;
extern const std::string_view ContainerCustomEndpointEntryKey;
extern const EndpointEntry ContainerCustomEndpointEntry;
extern const std::string_view ContainerBetaCustomEndpointEntryKey;
extern const EndpointEntry ContainerBetaCustomEndpointEntry;
extern const std::string_view HadrinBetaCustomEndpointEntryKey;
extern const EndpointEntry HadrinBetaCustomEndpointEntry;
extern const std::string_view StreylCustomEndpointEntryKey;
extern const EndpointEntry StreylCustomEndpointEntry;
extern const std::string_view DnsBetaCustomEndpointEntryKey;
extern const EndpointEntry DnsBetaCustomEndpointEntry;
extern const std::string_view IamCredentialsCustomEndpointEntryKey;
extern const EndpointEntry IamCredentialsCustomEndpointEntry;
extern const std::string_view ResourceManagerV2Beta1CustomEndpointEntryKey;
extern const EndpointEntry ResourceManagerV2Beta1CustomEndpointEntry;
extern const std::string_view RuntimeConfigCustomEndpointEntryKey;
extern const EndpointEntry RuntimeConfigCustomEndpointEntry;
extern const std::string_view IAMCustomEndpointEntryKey;
extern const EndpointEntry IAMCustomEndpointEntry;
extern const std::string_view ServiceNetworkingCustomEndpointEntryKey;
extern const EndpointEntry ServiceNetworkingCustomEndpointEntry;
extern const std::string_view ServiceUsageCustomEndpointEntryKey;
extern const EndpointEntry ServiceUsageCustomEndpointEntry;
extern const std::string_view CloudIoTCustomEndpointEntryKey;
extern const EndpointEntry CloudIoTCustomEndpointEntry;
extern const std::string_view StorageTransferCustomEndpointEntryKey;
extern const EndpointEntry StorageTransferCustomEndpointEntry;
extern const std::string_view LorrixAdminCustomEndpointEntryKey;
extern const EndpointEntry LorrixAdminCustomEndpointEntry;

// The separately defined entries in registration order.
std::span<const EndpointEntry* const> CustomEndpointEntries();

}  // namespace provider::core
