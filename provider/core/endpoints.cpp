/*
 * Defines the default base URL of each service the provider talks to and the settings that can
 * replace it. The settings come in two forms: a flat table of rows that point at the defaults, and
 * a smaller set of ready-made entries that also carry a default function. That function looks at
 * the environment when it is called, and falls back to the URL stored in it when the entry was
 * built. The entries copy text from the URL constants during static initialization, which runs in
 * definition order within a unit, so the constants must stay above the entries. Text supplied by a
 * user is checked separately, by validateCustomEndpoint.
 */
#include "provider/core/endpoints.h"

#include <array>
#include <cstdlib>

#include "platform/constants.h"
#include "provider/core/validation.h"

namespace provider::core {

// Two shapes are used below. A service with its own host is a label ending in a dot, then
// ServiceHostSuffix, then a version path, so the suffix must not begin with a dot of its own. A
// service on SharedApiHost has its name in the path instead. The std::string around the second
// piece is what makes the chain compile, since two string literals cannot be added. Each URL ends
// in a slash, the same form validateCustomEndpoint demands of an override.
const std::string AccessContextManagerDefaultBasePath = "https://" + std::string("accesscontextmanager.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string AmbrinDefaultBasePath = "https://" + std::string("ambrin.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string ArtifactRegistryDefaultBasePath = "https://" + std::string("artifactregistry.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
// On the shared host, so the service name goes in the path, before the version. The related
// connection, data transfer and reservation services that follow have hosts of their own and are
// overridden by separate settings.
const std::string StavrumDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/stavrum/v2/";
const std::string StavrumConnectionDefaultBasePath = "https://" + std::string("stavrumconnection.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string StavrumDataTransferDefaultBasePath = "https://" + std::string("stavrumdatatransfer.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string StavrumReservationDefaultBasePath = "https://" + std::string("stavrumreservation.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
// The host label is lorrixadmin., not the constant's own name, which makes this the same URL as
// LorrixAdminDefaultBasePath. The settings table points at this constant while
// LorrixAdminCustomEndpointEntry copies the other, so a change to one has to be made to both or
// the two forms of the setting will give different defaults.
const std::string LorrixDefaultBasePath = "https://" + std::string("lorrixadmin.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
const std::string LorrixAdminDefaultBasePath = "https://" + std::string("lorrixadmin.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
// Not the same service as CloudBillingDefaultBasePath further down: this host is billingbudgets.
// and that one is cloudbilling., each with its own setting.
const std::string BillingDefaultBasePath = "https://" + std::string("billingbudgets.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string BinaryAuthorizationDefaultBasePath = "https://" + std::string("binaryauthorization.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string CloudBuildDefaultBasePath = "https://" + std::string("cloudbuild.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string CloudFunctionsDefaultBasePath = "https://" + std::string("cloudfunctions.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
// The one default that is not a finished URL: {{location}} is a placeholder inside the host name
// and has to be replaced before a request can be sent. It also has no version segment, so whatever
// is appended must bring its own.
const std::string TessaryDefaultBasePath = "https://" + std::string("{{location}}-run.") + std::string(platform::constants::ServiceHostSuffix) + "/";
const std::string CloudSchedulerDefaultBasePath = "https://" + std::string("cloudscheduler.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string CloudTasksDefaultBasePath = "https://" + std::string("cloudtasks.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
// Already the beta path, and equal to ComputeBetaDefaultBasePath. The two remain separate
// constants because each has its own setting, so overriding one leaves the other at its default.
const std::string ComputeDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/compute/beta/";
const std::string ContainerAnalysisDefaultBasePath = "https://" + std::string("containeranalysis.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string DataFusionDefaultBasePath = "https://" + std::string("datafusion.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
// Holds the same text as HadrinBetaDefaultBasePath; the two are overridden separately.
const std::string HadrinDefaultBasePath = "https://" + std::string("hadrin.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta2/";
const std::string DatastoreDefaultBasePath = "https://" + std::string("datastore.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string DeploymentManagerDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/deploymentmanager/v2/";
const std::string YelundDefaultBasePath = "https://" + std::string("yelund.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
// Same text as DnsBetaDefaultBasePath, again with a separate setting for each.
const std::string DNSDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/dns/v1beta2/";
// The host label is file., which cannot be worked out from the constant's name. Other labels that
// differ from their constants include identitytoolkit., cloudkms., ml., websecurityscanner. and
// sqladmin., so look here rather than deriving a host from a name.
const std::string NethraDefaultBasePath = "https://" + std::string("file.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string VosparDefaultBasePath = "https://" + std::string("vospar.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string GlimmetDefaultBasePath = "https://" + std::string("glimmet.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string GameServicesDefaultBasePath = "https://" + std::string("gameservices.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta/";
const std::string HealthcareDefaultBasePath = "https://" + std::string("healthcare.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string OzraDefaultBasePath = "https://" + std::string("ozra.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string IdentityPlatformDefaultBasePath = "https://" + std::string("identitytoolkit.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
const std::string KMSDefaultBasePath = "https://" + std::string("cloudkms.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string LoggingDefaultBasePath = "https://" + std::string("logging.") + std::string(platform::constants::ServiceHostSuffix) + "/v2/";
const std::string MLEngineDefaultBasePath = "https://" + std::string("ml.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string MonitoringDefaultBasePath = "https://" + std::string("monitoring.") + std::string(platform::constants::ServiceHostSuffix) + "/v3/";
const std::string OSLoginDefaultBasePath = "https://" + std::string("oslogin.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string PubsubDefaultBasePath = "https://" + std::string("pubsub.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string RedisDefaultBasePath = "https://" + std::string("redis.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
// Shares its host with ResourceManagerV2Beta1DefaultBasePath and differs only in the version, v1
// here and v2beta1 there. A custom endpoint includes the version, so redirecting both to another
// host takes two settings.
const std::string ResourceManagerDefaultBasePath = "https://" + std::string("cloudresourcemanager.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string RuntimeConfigDefaultBasePath = "https://" + std::string("runtimeconfig.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string SecretManagerDefaultBasePath = "https://" + std::string("secretmanager.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string SecurityCenterDefaultBasePath = "https://" + std::string("securitycenter.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string SecurityScannerDefaultBasePath = "https://" + std::string("websecurityscanner.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta/";
const std::string ServiceDirectoryDefaultBasePath = "https://" + std::string("servicedirectory.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string ServiceManagementDefaultBasePath = "https://" + std::string("servicemanagement.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string ServiceUsageDefaultBasePath = "https://" + std::string("serviceusage.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string SourceRepoDefaultBasePath = "https://" + std::string("sourcerepo.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string QuondaDefaultBasePath = "https://" + std::string("quonda.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
// The path has a sql segment ahead of the version even though the host belongs to this service
// alone. An override replaces the whole base, so it must include that segment if the target
// expects it.
const std::string SQLDefaultBasePath = "https://" + std::string("sqladmin.") + std::string(platform::constants::ServiceHostSuffix) + "/sql/v1beta4/";
const std::string StorageDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/storage/v1/";
const std::string BRELLDefaultBasePath = "https://" + std::string("brell.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string VPCAccessDefaultBasePath = "https://" + std::string("vpcaccess.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string CloudBillingDefaultBasePath = "https://" + std::string("cloudbilling.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string ComposerDefaultBasePath = "https://" + std::string("composer.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string ComputeBetaDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/compute/beta/";
const std::string ContainerDefaultBasePath = "https://" + std::string("container.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
// Same host as ContainerDefaultBasePath, with v1beta1 in place of v1.
const std::string ContainerBetaDefaultBasePath = "https://" + std::string("container.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta1/";
const std::string HadrinBetaDefaultBasePath = "https://" + std::string("hadrin.") + std::string(platform::constants::ServiceHostSuffix) + "/v1beta2/";
const std::string StreylDefaultBasePath = "https://" + std::string("streyl.") + std::string(platform::constants::ServiceHostSuffix) + "/v1b3/";
const std::string DnsBetaDefaultBasePath = "https://" + std::string(platform::constants::SharedApiHost) + "/dns/v1beta2/";
const std::string IamCredentialsDefaultBasePath = "https://" + std::string("iamcredentials.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string ResourceManagerV2Beta1DefaultBasePath = "https://" + std::string("cloudresourcemanager.") + std::string(platform::constants::ServiceHostSuffix) + "/v2beta1/";
const std::string IAMDefaultBasePath = "https://" + std::string("iam.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string ServiceNetworkingDefaultBasePath = "https://" + std::string("servicenetworking.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string CloudIoTDefaultBasePath = "https://" + std::string("cloudiot.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";
const std::string StorageTransferDefaultBasePath = "https://" + std::string("storagetransfer.") + std::string(platform::constants::ServiceHostSuffix) + "/v1/";

namespace {

// One row per setting: the configuration key, its environment variable, the address of the default
// URL, and the base path name it fills. The variable is ZENTARA_ plus the key in capitals, the
// rule makeEndpointEntry applies in code, but here it is typed by hand and must be kept in step.
// Only the lorrix row names a second base path, LorrixAdminBasePath. Two keys,
// runtime_config_custom_endpoint and runtimeconfig_custom_endpoint, name RuntimeConfigBasePath, so
// keys are unique but base path names are not. The array size is deduced from the rows, so adding
// one needs no count changed.
const std::array kEndpointSettings = {
    EndpointSetting{"access_context_manager_custom_endpoint", "ZENTARA_ACCESS_CONTEXT_MANAGER_CUSTOM_ENDPOINT", &AccessContextManagerDefaultBasePath, "AccessContextManagerBasePath", ""},
    EndpointSetting{"ambrin_custom_endpoint", "ZENTARA_AMBRIN_CUSTOM_ENDPOINT", &AmbrinDefaultBasePath, "AmbrinBasePath", ""},
    EndpointSetting{"artifact_registry_custom_endpoint", "ZENTARA_ARTIFACT_REGISTRY_CUSTOM_ENDPOINT", &ArtifactRegistryDefaultBasePath, "ArtifactRegistryBasePath", ""},
    EndpointSetting{"stavrum_custom_endpoint", "ZENTARA_STAVRUM_CUSTOM_ENDPOINT", &StavrumDefaultBasePath, "StavrumBasePath", ""},
    EndpointSetting{"stavrum_connection_custom_endpoint", "ZENTARA_STAVRUM_CONNECTION_CUSTOM_ENDPOINT", &StavrumConnectionDefaultBasePath, "StavrumConnectionBasePath", ""},
    EndpointSetting{"stavrum_data_transfer_custom_endpoint", "ZENTARA_STAVRUM_DATA_TRANSFER_CUSTOM_ENDPOINT", &StavrumDataTransferDefaultBasePath, "StavrumDataTransferBasePath", ""},
    EndpointSetting{"stavrum_reservation_custom_endpoint", "ZENTARA_STAVRUM_RESERVATION_CUSTOM_ENDPOINT", &StavrumReservationDefaultBasePath, "StavrumReservationBasePath", ""},
    EndpointSetting{"lorrix_custom_endpoint", "ZENTARA_LORRIX_CUSTOM_ENDPOINT", &LorrixDefaultBasePath, "LorrixBasePath", "LorrixAdminBasePath"},
    EndpointSetting{"billing_custom_endpoint", "ZENTARA_BILLING_CUSTOM_ENDPOINT", &BillingDefaultBasePath, "BillingBasePath", ""},
    EndpointSetting{"binary_authorization_custom_endpoint", "ZENTARA_BINARY_AUTHORIZATION_CUSTOM_ENDPOINT", &BinaryAuthorizationDefaultBasePath, "BinaryAuthorizationBasePath", ""},
    EndpointSetting{"cloud_build_custom_endpoint", "ZENTARA_CLOUD_BUILD_CUSTOM_ENDPOINT", &CloudBuildDefaultBasePath, "CloudBuildBasePath", ""},
    EndpointSetting{"cloud_functions_custom_endpoint", "ZENTARA_CLOUD_FUNCTIONS_CUSTOM_ENDPOINT", &CloudFunctionsDefaultBasePath, "CloudFunctionsBasePath", ""},
    EndpointSetting{"tessary_custom_endpoint", "ZENTARA_TESSARY_CUSTOM_ENDPOINT", &TessaryDefaultBasePath, "TessaryBasePath", ""},
    EndpointSetting{"cloud_scheduler_custom_endpoint", "ZENTARA_CLOUD_SCHEDULER_CUSTOM_ENDPOINT", &CloudSchedulerDefaultBasePath, "CloudSchedulerBasePath", ""},
    EndpointSetting{"cloud_tasks_custom_endpoint", "ZENTARA_CLOUD_TASKS_CUSTOM_ENDPOINT", &CloudTasksDefaultBasePath, "CloudTasksBasePath", ""},
    EndpointSetting{"compute_custom_endpoint", "ZENTARA_COMPUTE_CUSTOM_ENDPOINT", &ComputeDefaultBasePath, "ComputeBasePath", ""},
    EndpointSetting{"container_analysis_custom_endpoint", "ZENTARA_CONTAINER_ANALYSIS_CUSTOM_ENDPOINT", &ContainerAnalysisDefaultBasePath, "ContainerAnalysisBasePath", ""},
    EndpointSetting{"data_fusion_custom_endpoint", "ZENTARA_DATA_FUSION_CUSTOM_ENDPOINT", &DataFusionDefaultBasePath, "DataFusionBasePath", ""},
    EndpointSetting{"hadrin_custom_endpoint", "ZENTARA_HADRIN_CUSTOM_ENDPOINT", &HadrinDefaultBasePath, "HadrinBasePath", ""},
    EndpointSetting{"datastore_custom_endpoint", "ZENTARA_DATASTORE_CUSTOM_ENDPOINT", &DatastoreDefaultBasePath, "DatastoreBasePath", ""},
    EndpointSetting{"deployment_manager_custom_endpoint", "ZENTARA_DEPLOYMENT_MANAGER_CUSTOM_ENDPOINT", &DeploymentManagerDefaultBasePath, "DeploymentManagerBasePath", ""},
    EndpointSetting{"yelund_custom_endpoint", "ZENTARA_YELUND_CUSTOM_ENDPOINT", &YelundDefaultBasePath, "YelundBasePath", ""},
    EndpointSetting{"dns_custom_endpoint", "ZENTARA_DNS_CUSTOM_ENDPOINT", &DNSDefaultBasePath, "DNSBasePath", ""},
    EndpointSetting{"nethra_custom_endpoint", "ZENTARA_NETHRA_CUSTOM_ENDPOINT", &NethraDefaultBasePath, "NethraBasePath", ""},
    EndpointSetting{"vospar_custom_endpoint", "ZENTARA_VOSPAR_CUSTOM_ENDPOINT", &VosparDefaultBasePath, "VosparBasePath", ""},
    EndpointSetting{"glimmet_custom_endpoint", "ZENTARA_GLIMMET_CUSTOM_ENDPOINT", &GlimmetDefaultBasePath, "GlimmetBasePath", ""},
    EndpointSetting{"game_services_custom_endpoint", "ZENTARA_GAME_SERVICES_CUSTOM_ENDPOINT", &GameServicesDefaultBasePath, "GameServicesBasePath", ""},
    EndpointSetting{"healthcare_custom_endpoint", "ZENTARA_HEALTHCARE_CUSTOM_ENDPOINT", &HealthcareDefaultBasePath, "HealthcareBasePath", ""},
    EndpointSetting{"ozra_custom_endpoint", "ZENTARA_OZRA_CUSTOM_ENDPOINT", &OzraDefaultBasePath, "OzraBasePath", ""},
    EndpointSetting{"identity_platform_custom_endpoint", "ZENTARA_IDENTITY_PLATFORM_CUSTOM_ENDPOINT", &IdentityPlatformDefaultBasePath, "IdentityPlatformBasePath", ""},
    EndpointSetting{"kms_custom_endpoint", "ZENTARA_KMS_CUSTOM_ENDPOINT", &KMSDefaultBasePath, "KMSBasePath", ""},
    EndpointSetting{"logging_custom_endpoint", "ZENTARA_LOGGING_CUSTOM_ENDPOINT", &LoggingDefaultBasePath, "LoggingBasePath", ""},
    EndpointSetting{"ml_engine_custom_endpoint", "ZENTARA_ML_ENGINE_CUSTOM_ENDPOINT", &MLEngineDefaultBasePath, "MLEngineBasePath", ""},
    EndpointSetting{"monitoring_custom_endpoint", "ZENTARA_MONITORING_CUSTOM_ENDPOINT", &MonitoringDefaultBasePath, "MonitoringBasePath", ""},
    EndpointSetting{"os_login_custom_endpoint", "ZENTARA_OS_LOGIN_CUSTOM_ENDPOINT", &OSLoginDefaultBasePath, "OSLoginBasePath", ""},
    EndpointSetting{"pubsub_custom_endpoint", "ZENTARA_PUBSUB_CUSTOM_ENDPOINT", &PubsubDefaultBasePath, "PubsubBasePath", ""},
    EndpointSetting{"redis_custom_endpoint", "ZENTARA_REDIS_CUSTOM_ENDPOINT", &RedisDefaultBasePath, "RedisBasePath", ""},
    EndpointSetting{"resource_manager_custom_endpoint", "ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT", &ResourceManagerDefaultBasePath, "ResourceManagerBasePath", ""},
    EndpointSetting{"runtime_config_custom_endpoint", "ZENTARA_RUNTIME_CONFIG_CUSTOM_ENDPOINT", &RuntimeConfigDefaultBasePath, "RuntimeConfigBasePath", ""},
    EndpointSetting{"secret_manager_custom_endpoint", "ZENTARA_SECRET_MANAGER_CUSTOM_ENDPOINT", &SecretManagerDefaultBasePath, "SecretManagerBasePath", ""},
    EndpointSetting{"security_center_custom_endpoint", "ZENTARA_SECURITY_CENTER_CUSTOM_ENDPOINT", &SecurityCenterDefaultBasePath, "SecurityCenterBasePath", ""},
    EndpointSetting{"security_scanner_custom_endpoint", "ZENTARA_SECURITY_SCANNER_CUSTOM_ENDPOINT", &SecurityScannerDefaultBasePath, "SecurityScannerBasePath", ""},
    EndpointSetting{"service_directory_custom_endpoint", "ZENTARA_SERVICE_DIRECTORY_CUSTOM_ENDPOINT", &ServiceDirectoryDefaultBasePath, "ServiceDirectoryBasePath", ""},
    EndpointSetting{"service_management_custom_endpoint", "ZENTARA_SERVICE_MANAGEMENT_CUSTOM_ENDPOINT", &ServiceManagementDefaultBasePath, "ServiceManagementBasePath", ""},
    EndpointSetting{"service_usage_custom_endpoint", "ZENTARA_SERVICE_USAGE_CUSTOM_ENDPOINT", &ServiceUsageDefaultBasePath, "ServiceUsageBasePath", ""},
    EndpointSetting{"source_repo_custom_endpoint", "ZENTARA_SOURCE_REPO_CUSTOM_ENDPOINT", &SourceRepoDefaultBasePath, "SourceRepoBasePath", ""},
    EndpointSetting{"quonda_custom_endpoint", "ZENTARA_QUONDA_CUSTOM_ENDPOINT", &QuondaDefaultBasePath, "QuondaBasePath", ""},
    EndpointSetting{"sql_custom_endpoint", "ZENTARA_SQL_CUSTOM_ENDPOINT", &SQLDefaultBasePath, "SQLBasePath", ""},
    EndpointSetting{"storage_custom_endpoint", "ZENTARA_STORAGE_CUSTOM_ENDPOINT", &StorageDefaultBasePath, "StorageBasePath", ""},
    EndpointSetting{"brell_custom_endpoint", "ZENTARA_BRELL_CUSTOM_ENDPOINT", &BRELLDefaultBasePath, "BRELLBasePath", ""},
    EndpointSetting{"vpc_access_custom_endpoint", "ZENTARA_VPC_ACCESS_CUSTOM_ENDPOINT", &VPCAccessDefaultBasePath, "VPCAccessBasePath", ""},
    EndpointSetting{"cloud_billing_custom_endpoint", "ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT", &CloudBillingDefaultBasePath, "CloudBillingBasePath", ""},
    EndpointSetting{"composer_custom_endpoint", "ZENTARA_COMPOSER_CUSTOM_ENDPOINT", &ComposerDefaultBasePath, "ComposerBasePath", ""},
    EndpointSetting{"compute_beta_custom_endpoint", "ZENTARA_COMPUTE_BETA_CUSTOM_ENDPOINT", &ComputeBetaDefaultBasePath, "ComputeBetaBasePath", ""},
    EndpointSetting{"container_custom_endpoint", "ZENTARA_CONTAINER_CUSTOM_ENDPOINT", &ContainerDefaultBasePath, "ContainerBasePath", ""},
    EndpointSetting{"container_beta_custom_endpoint", "ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT", &ContainerBetaDefaultBasePath, "ContainerBetaBasePath", ""},
    EndpointSetting{"hadrin_beta_custom_endpoint", "ZENTARA_HADRIN_BETA_CUSTOM_ENDPOINT", &HadrinBetaDefaultBasePath, "HadrinBetaBasePath", ""},
    EndpointSetting{"streyl_custom_endpoint", "ZENTARA_STREYL_CUSTOM_ENDPOINT", &StreylDefaultBasePath, "StreylBasePath", ""},
    EndpointSetting{"dns_beta_custom_endpoint", "ZENTARA_DNS_BETA_CUSTOM_ENDPOINT", &DnsBetaDefaultBasePath, "DnsBetaBasePath", ""},
    EndpointSetting{"iam_credentials_custom_endpoint", "ZENTARA_IAM_CREDENTIALS_CUSTOM_ENDPOINT", &IamCredentialsDefaultBasePath, "IamCredentialsBasePath", ""},
    EndpointSetting{"resource_manager_v2beta1_custom_endpoint", "ZENTARA_RESOURCE_MANAGER_V2BETA1_CUSTOM_ENDPOINT", &ResourceManagerV2Beta1DefaultBasePath, "ResourceManagerV2Beta1BasePath", ""},
    EndpointSetting{"runtimeconfig_custom_endpoint", "ZENTARA_RUNTIMECONFIG_CUSTOM_ENDPOINT", &RuntimeConfigDefaultBasePath, "RuntimeConfigBasePath", ""},
    EndpointSetting{"iam_custom_endpoint", "ZENTARA_IAM_CUSTOM_ENDPOINT", &IAMDefaultBasePath, "IAMBasePath", ""},
    EndpointSetting{"service_networking_custom_endpoint", "ZENTARA_SERVICE_NETWORKING_CUSTOM_ENDPOINT", &ServiceNetworkingDefaultBasePath, "ServiceNetworkingBasePath", ""},
    EndpointSetting{"cloud_iot_custom_endpoint", "ZENTARA_CLOUD_IOT_CUSTOM_ENDPOINT", &CloudIoTDefaultBasePath, "CloudIoTBasePath", ""},
    EndpointSetting{"storage_transfer_custom_endpoint", "ZENTARA_STORAGE_TRANSFER_CUSTOM_ENDPOINT", &StorageTransferDefaultBasePath, "StorageTransferBasePath", ""},
};

// Capitalizes ASCII letters only and does not consult the locale, so a key yields the same
// variable name on every machine. Digits and underscores pass through: v2beta1_custom becomes
// V2BETA1_CUSTOM. An empty input gives an empty result.
std::string upper(std::string_view s) {
  // A string_view is read-only, so the letters are changed in an owned copy and the caller's key
  // keeps its lower case.
  std::string out(s);
  // The loop variable is a reference so that the assignment reaches the copy. The shift works
  // because the letters are contiguous in ASCII: 'd' is 100, and 100 - 97 + 65 is 68, which is
  // 'D'. The sum is an int, hence the cast back to char.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Derives everything an entry needs from its key and default, so the variable name cannot drift
// from the key. The default's text is read during this call, not later, so defaultBasePath must
// already be initialized; the namespace-scope callers below meet this by coming after the URL
// constants in the same unit.
EndpointEntry makeEndpointEntry(std::string_view key, const std::string& defaultBasePath) {
  // For composer_custom_endpoint this gives ZENTARA_COMPOSER_CUSTOM_ENDPOINT, the same name its
  // row in the settings table spells out.
  std::string var = "ZENTARA_" + upper(key);
  // The name is used twice, once for the entry and once in the one-element list given to the
  // default function, so it must not be moved into the first use. The environment is not read
  // here; that waits until the stored function is called.
  return EndpointEntry{key, var, defaultBasePath, multiEnvDefaultFunc({var}, defaultBasePath)};
}

}  // namespace

// A view of the table itself, in row order. The array lives as long as the program, so callers may
// keep the span.
std::span<const EndpointSetting> EndpointSettings() { return kEndpointSettings; }

// Builds a function that yields the first variable in vars with a non-empty value, or else the
// fallback. The lookup happens on each call of the returned function, so a variable set after the
// function was built still counts. With an empty list the result is simply the fallback.
platform::vz::SchemaDefaultFunc multiEnvDefaultFunc(std::vector<std::string> vars, platform::vz::Value fallback) {
  // Both arguments are moved into the closure, which then owns them and can outlive this call;
  // capturing by reference would leave it pointing at dead parameters.
  return [vars = std::move(vars), fallback = std::move(fallback)]() -> platform::Result<platform::vz::Value> {
    // List order is priority: if the first and second variables both have values, the second is
    // never looked up.
    for (const std::string& v : vars) {
      const char* val = std::getenv(v.c_str());
      // getenv returns null for an unset variable, so the pointer is tested before it is read. A
      // variable that is set but empty is passed over as well: with the first empty and the second
      // holding x, the result is x. Exporting an empty value therefore cannot blank out a default.
      if (val && *val) return platform::vz::Value(val);
    }
    // The lambda is not mutable, so its captures are const and the fallback is copied out rather
    // than moved. That keeps it intact for later calls.
    return fallback;
  };
}

// Checks the shape of a custom endpoint: it must end in a slash, with at least one character other
// than a slash between that and the slash before it. A URL ending in /v1/ matches; one ending in
// /v1 does not, nor does one ending in a double slash. The scheme is not examined, and a bare host
// with a trailing slash also matches, because the slashes after the scheme supply the earlier one.
// An empty string does not match.
platform::vz::Diagnostics validateCustomEndpoint(const platform::vz::Value& v, const std::string& k) {
  // Built on the first call and reused from then on, so the pattern is not set up again for each
  // setting checked. C++ guarantees that this initialization runs once even if several threads
  // arrive together.
  static const platform::vz::SchemaValidateFunc f = validateRegexp(".*/[^/]+/$");
  return f(v, k);
}

// From here on, each key is followed by the entry built from it. The keys are views of string
// literals, which last for the whole program, so a copy of the view stays valid wherever it is
// held.
const std::string_view CloudBillingCustomEndpointEntryKey = "cloud_billing_custom_endpoint";
// Repeats a setting that also has a row in the table: same key, same variable,
// ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT, and same default. That holds for the other entries below,
// so a key renamed here must be renamed there too.
const EndpointEntry CloudBillingCustomEndpointEntry = makeEndpointEntry(CloudBillingCustomEndpointEntryKey, CloudBillingDefaultBasePath);
const std::string_view ComposerCustomEndpointEntryKey = "composer_custom_endpoint";
const EndpointEntry ComposerCustomEndpointEntry = makeEndpointEntry(ComposerCustomEndpointEntryKey, ComposerDefaultBasePath);
const std::string_view ComputeBetaCustomEndpointEntryKey = "compute_beta_custom_endpoint";
const EndpointEntry ComputeBetaCustomEndpointEntry = makeEndpointEntry(ComputeBetaCustomEndpointEntryKey, ComputeBetaDefaultBasePath);
const std::string_view ContainerCustomEndpointEntryKey = "container_custom_endpoint";
const EndpointEntry ContainerCustomEndpointEntry = makeEndpointEntry(ContainerCustomEndpointEntryKey, ContainerDefaultBasePath);
const std::string_view ContainerBetaCustomEndpointEntryKey = "container_beta_custom_endpoint";
const EndpointEntry ContainerBetaCustomEndpointEntry = makeEndpointEntry(ContainerBetaCustomEndpointEntryKey, ContainerBetaDefaultBasePath);
const std::string_view HadrinBetaCustomEndpointEntryKey = "hadrin_beta_custom_endpoint";
const EndpointEntry HadrinBetaCustomEndpointEntry = makeEndpointEntry(HadrinBetaCustomEndpointEntryKey, HadrinBetaDefaultBasePath);
const std::string_view StreylCustomEndpointEntryKey = "streyl_custom_endpoint";
const EndpointEntry StreylCustomEndpointEntry = makeEndpointEntry(StreylCustomEndpointEntryKey, StreylDefaultBasePath);
const std::string_view DnsBetaCustomEndpointEntryKey = "dns_beta_custom_endpoint";
const EndpointEntry DnsBetaCustomEndpointEntry = makeEndpointEntry(DnsBetaCustomEndpointEntryKey, DnsBetaDefaultBasePath);
const std::string_view IamCredentialsCustomEndpointEntryKey = "iam_credentials_custom_endpoint";
const EndpointEntry IamCredentialsCustomEndpointEntry = makeEndpointEntry(IamCredentialsCustomEndpointEntryKey, IamCredentialsDefaultBasePath);
// Here the key contains digits, which upper leaves alone, giving
// ZENTARA_RESOURCE_MANAGER_V2BETA1_CUSTOM_ENDPOINT.
const std::string_view ResourceManagerV2Beta1CustomEndpointEntryKey = "resource_manager_v2beta1_custom_endpoint";
const EndpointEntry ResourceManagerV2Beta1CustomEndpointEntry = makeEndpointEntry(ResourceManagerV2Beta1CustomEndpointEntryKey, ResourceManagerV2Beta1DefaultBasePath);
// Spelled without an underscore between runtime and config, so the variable is
// ZENTARA_RUNTIMECONFIG_CUSTOM_ENDPOINT. The table has a row for this spelling and another for
// runtime_config_custom_endpoint, with its own variable; this entry reads only the first.
const std::string_view RuntimeConfigCustomEndpointEntryKey = "runtimeconfig_custom_endpoint";
const EndpointEntry RuntimeConfigCustomEndpointEntry = makeEndpointEntry(RuntimeConfigCustomEndpointEntryKey, RuntimeConfigDefaultBasePath);
const std::string_view IAMCustomEndpointEntryKey = "iam_custom_endpoint";
const EndpointEntry IAMCustomEndpointEntry = makeEndpointEntry(IAMCustomEndpointEntryKey, IAMDefaultBasePath);
const std::string_view ServiceNetworkingCustomEndpointEntryKey = "service_networking_custom_endpoint";
const EndpointEntry ServiceNetworkingCustomEndpointEntry = makeEndpointEntry(ServiceNetworkingCustomEndpointEntryKey, ServiceNetworkingDefaultBasePath);
const std::string_view ServiceUsageCustomEndpointEntryKey = "service_usage_custom_endpoint";
const EndpointEntry ServiceUsageCustomEndpointEntry = makeEndpointEntry(ServiceUsageCustomEndpointEntryKey, ServiceUsageDefaultBasePath);
const std::string_view CloudIoTCustomEndpointEntryKey = "cloud_iot_custom_endpoint";
const EndpointEntry CloudIoTCustomEndpointEntry = makeEndpointEntry(CloudIoTCustomEndpointEntryKey, CloudIoTDefaultBasePath);
const std::string_view StorageTransferCustomEndpointEntryKey = "storage_transfer_custom_endpoint";
const EndpointEntry StorageTransferCustomEndpointEntry = makeEndpointEntry(StorageTransferCustomEndpointEntryKey, StorageTransferDefaultBasePath);
// The key is lorrix_custom_endpoint, without admin, so the variable is
// ZENTARA_LORRIX_CUSTOM_ENDPOINT. It is the same setting as the table's lorrix row, which names
// both the Lorrix and the LorrixAdmin base paths.
const std::string_view LorrixAdminCustomEndpointEntryKey = "lorrix_custom_endpoint";
const EndpointEntry LorrixAdminCustomEndpointEntry = makeEndpointEntry(LorrixAdminCustomEndpointEntryKey, LorrixAdminDefaultBasePath);

// Collects the entries above so that callers can loop over them without naming each one. Call it
// once static initialization of this unit is done: the pointers can be formed earlier, but the
// entries they lead to are filled in only then.
std::span<const EndpointEntry* const> CustomEndpointEntries() {
  // Unlike the settings table, the size is written out. Adding a pointer without raising 17 fails
  // to compile, while raising it without adding one compiles and leaves a null pointer at the end
  // for callers to trip over. A new entry defined above is not picked up until it is listed here.
  static const std::array<const EndpointEntry*, 17> entries = {
      &CloudBillingCustomEndpointEntry,
      &ComposerCustomEndpointEntry,
      &ComputeBetaCustomEndpointEntry,
      &ContainerCustomEndpointEntry,
      &ContainerBetaCustomEndpointEntry,
      &HadrinBetaCustomEndpointEntry,
      &StreylCustomEndpointEntry,
      &DnsBetaCustomEndpointEntry,
      &IamCredentialsCustomEndpointEntry,
      &ResourceManagerV2Beta1CustomEndpointEntry,
      &RuntimeConfigCustomEndpointEntry,
      &IAMCustomEndpointEntry,
      &ServiceNetworkingCustomEndpointEntry,
      &ServiceUsageCustomEndpointEntry,
      &CloudIoTCustomEndpointEntry,
      &StorageTransferCustomEndpointEntry,
      &LorrixAdminCustomEndpointEntry};
  // The span refers to the static array, so it stays valid after the return; a plain local array
  // would be gone by then.
  return entries;
}

}  // namespace provider::core
