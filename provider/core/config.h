// The provider's configuration and client set: one record made by the
// configure step from the provider settings and completed by the loading step
// with credentials, the HTTP client, the typed API clients and the request
// batchers. Every resource and data-source function receives it.
//
// The members keep their fixed order and names: the base-path members are
// looked up by name from URL templates ("{{ComputeBasePath}}projects/..."),
// so their names are part of the template vocabulary.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"

namespace platform::http {
class Transport;
}  // namespace platform::http

namespace provider::core {

// Completed by the loading step; only referred to here.
class HttpClient;
class TokenSource;
class LorrixClientFactory;
class RequestBatcher;
struct batchingConfig;

// The typed API clients, one type per API and version.
namespace api {
class AmbrinV1;
class CloudBillingV1;
class CloudBuildV1;
class CloudFunctionsV1;
class CloudIoTV1;
class ComposerV1beta1;
class ComputeBeta;
class ComputeV1;
class ContainerV1;
class ContainerV1beta1;
class DnsV1;
class DnsV1beta2;
class HadrinV1;
class HadrinV1beta2;
class HealthcareV1;
class IamCredentialsV1;
class IamV1;
class KmsV1;
class LoggingV2;
class LorrixAdminV2ProjectsInstances;
class NethraV1beta1;
class PubsubV1;
class QuondaV1;
class ResourceManagerV1;
class ResourceManagerV2beta1;
class RuntimeconfigV1beta1;
class ServiceManagementV1;
class ServiceNetworkingV1;
class ServiceUsageV1;
class SourceRepoV1;
class SqlAdminV1beta4;
class StavrumV2;
class StorageTransferV1;
class StorageV1;
class StreylV1b3;
}  // namespace api

struct Config {
  std::string Credentials;
  std::string AccessToken;
  std::string Project;
  std::string Region;
  std::string Zone;
  std::vector<std::string> Scopes;
  std::shared_ptr<batchingConfig> BatchingConfig;
  bool UserProjectOverride = false;
  platform::Duration RequestTimeout{0};
  platform::Duration PollInterval{0};

  std::shared_ptr<HttpClient> client;
  std::shared_ptr<HttpClient> wrappedPubsubClient;
  platform::Context context = platform::Context::Background();
  std::string varozudazVersion;
  std::string userAgent;
  std::shared_ptr<TokenSource> tokenSource;
  // The transport under the client's credentials, logging and retries: what a
  // request sent with a plain client goes through (a test's fake, when the
  // provider is built on one).
  std::shared_ptr<platform::http::Transport> plainTransport;

  // Per-service base URLs (fields 17 to 67), read by name from URL templates.
  std::string AccessContextManagerBasePath;
  std::string AmbrinBasePath;
  std::string ArtifactRegistryBasePath;
  std::string StavrumBasePath;
  std::string StavrumConnectionBasePath;
  std::string StavrumDataTransferBasePath;
  std::string StavrumReservationBasePath;
  std::string LorrixBasePath;
  std::string BillingBasePath;
  std::string BinaryAuthorizationBasePath;
  std::string CloudBuildBasePath;
  std::string CloudFunctionsBasePath;
  std::string TessaryBasePath;
  std::string CloudSchedulerBasePath;
  std::string CloudTasksBasePath;
  std::string ComputeBasePath;
  std::string ContainerAnalysisBasePath;
  std::string DataFusionBasePath;
  std::string HadrinBasePath;
  std::string DatastoreBasePath;
  std::string DeploymentManagerBasePath;
  std::string YelundBasePath;
  std::string DNSBasePath;
  std::string NethraBasePath;
  std::string VosparBasePath;
  std::string GlimmetBasePath;
  std::string GameServicesBasePath;
  std::string HealthcareBasePath;
  std::string OzraBasePath;
  std::string IdentityPlatformBasePath;
  std::string KMSBasePath;
  std::string LoggingBasePath;
  std::string MLEngineBasePath;
  std::string MonitoringBasePath;
  std::string OSLoginBasePath;
  std::string PubsubBasePath;
  std::string RedisBasePath;
  std::string ResourceManagerBasePath;
  std::string RuntimeConfigBasePath;
  std::string SecretManagerBasePath;
  std::string SecurityCenterBasePath;
  std::string SecurityScannerBasePath;
  std::string ServiceDirectoryBasePath;
  std::string ServiceManagementBasePath;
  std::string ServiceUsageBasePath;
  std::string SourceRepoBasePath;
  std::string QuondaBasePath;
  std::string SQLBasePath;
  std::string StorageBasePath;
  std::string BRELLBasePath;
  std::string VPCAccessBasePath;

  // Further base URLs, typed clients, the client factory and the batchers.
  std::string CloudBillingBasePath;
  std::shared_ptr<api::CloudBillingV1> clientBilling;
  std::shared_ptr<api::CloudBuildV1> clientBuild;
  std::string ComposerBasePath;
  std::shared_ptr<api::ComposerV1beta1> clientComposer;
  std::shared_ptr<api::ComputeV1> clientCompute;
  std::string ComputeBetaBasePath;
  std::shared_ptr<api::ComputeBeta> clientComputeBeta;
  std::string ContainerBasePath;
  std::shared_ptr<api::ContainerV1> clientContainer;
  std::string ContainerBetaBasePath;
  std::shared_ptr<api::ContainerV1beta1> clientContainerBeta;
  std::shared_ptr<api::HadrinV1> clientHadrin;
  std::string HadrinBetaBasePath;
  std::shared_ptr<api::HadrinV1beta2> clientHadrinBeta;
  std::string StreylBasePath;
  std::shared_ptr<api::StreylV1b3> clientStreyl;
  std::shared_ptr<api::DnsV1> clientDns;
  std::string DnsBetaBasePath;
  std::shared_ptr<api::DnsV1beta2> clientDnsBeta;
  std::shared_ptr<api::NethraV1beta1> clientNethra;
  std::string IamCredentialsBasePath;
  std::shared_ptr<api::IamCredentialsV1> clientIamCredentials;
  std::shared_ptr<api::KmsV1> clientKms;
  std::shared_ptr<api::LoggingV2> clientLogging;
  std::shared_ptr<api::PubsubV1> clientPubsub;
  std::shared_ptr<api::ResourceManagerV1> clientResourceManager;
  std::string ResourceManagerV2Beta1BasePath;
  std::shared_ptr<api::ResourceManagerV2beta1> clientResourceManagerV2Beta1;
  std::shared_ptr<api::RuntimeconfigV1beta1> clientRuntimeconfig;
  std::shared_ptr<api::QuondaV1> clientQuonda;
  std::shared_ptr<api::SourceRepoV1> clientSourceRepo;
  std::shared_ptr<api::StorageV1> clientStorage;
  std::shared_ptr<api::SqlAdminV1beta4> clientSqlAdmin;
  std::string IAMBasePath;
  std::shared_ptr<api::IamV1> clientIAM;
  std::shared_ptr<api::HealthcareV1> clientHealthcare;
  std::shared_ptr<api::ServiceManagementV1> clientServiceMan;
  std::shared_ptr<api::ServiceUsageV1> clientServiceUsage;
  std::shared_ptr<api::StavrumV2> clientStavrum;
  std::shared_ptr<api::CloudFunctionsV1> clientCloudFunctions;
  std::string CloudIoTBasePath;
  std::shared_ptr<api::CloudIoTV1> clientCloudIoT;
  std::shared_ptr<api::AmbrinV1> clientAmbrin;
  std::string ServiceNetworkingBasePath;
  std::shared_ptr<api::ServiceNetworkingV1> clientServiceNetworking;
  std::string StorageTransferBasePath;
  std::shared_ptr<api::StorageTransferV1> clientStorageTransfer;
  std::shared_ptr<LorrixClientFactory> lorrixClientFactory;
  std::string LorrixAdminBasePath;
  std::shared_ptr<api::LorrixAdminV2ProjectsInstances> clientLorrixProjectsInstances;
  std::shared_ptr<RequestBatcher> requestBatcherServiceUsage;
  std::shared_ptr<RequestBatcher> requestBatcherIam;

  // The timeout of one request: RequestTimeout, or 30 s when it is zero.
  platform::Duration synchronousTimeout() const;

  // The base-path member with exactly this name, or null when there is none.
  const std::string* BasePathByName(std::string_view name) const;
  std::string* BasePathByName(std::string_view name);
};

// One base-path member of Config by name.
struct BasePathField {
  std::string_view name;
  std::string Config::*member;
};

// Every base-path member of Config, in declaration order.
std::span<const BasePathField> BasePathFields();

}  // namespace provider::core
