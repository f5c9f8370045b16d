// The data sources: lookups of existing cloud objects and values computed
// on this side.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/datasources/data_source_compute_instance.h"
#include "provider/datasources/data_source_compute_lookups.h"
#include "provider/datasources/data_source_dns_keys.h"
#include "provider/datasources/data_source_hierarchy_lookups.h"
#include "provider/datasources/data_source_identity_lookups.h"
#include "provider/datasources/data_source_key_secret_lookups.h"
#include "provider/datasources/data_source_service_configs.h"
#include "provider/datasources/data_source_monitoring.h"
#include "provider/datasources/data_source_resource_backed.h"
#include "provider/datasources/data_source_storage_object_signed_url.h"
#include "provider/datasources/data_source_version_lookups.h"
#include "provider/datasources/data_source_zentara_iam_policy.h"
#include "provider/datasources/data_source_zentara_netblock_ip_ranges.h"

namespace provider::datasources {

// Fills the registry with the group's data sources, from which core::DataSourcesMap then builds
// the table that providers take their sources from. Each row ties a public name to a function in
// one of two forms: a bare read, or a constructor of the whole source. TV_TRY_STATUS returns the
// first failure at once, so the rows after it are not added, while those before it stay in the
// registry; a caller should drop the registry on failure, as the lookup harness does. No row uses
// the result of another. The names are what configurations are written with, so changing one
// breaks them.
platform::Status RegisterResources(core::Registry& registry) {
  // The inline form hands over the read alone. The arguments and their defaults come from the
  // table's entry for this name, so the string must match that entry. For example, the default of
  // range_type is found in the built netblock source although its header declares no schema.
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_address", dataSourceZentaraComputeAddressRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_default_service_account",
                                                 dataSourceZentaraComputeDefaultServiceAccountRead));
  // The constructor form. The function itself is passed, not the result of calling it, and it
  // supplies the schema together with the read. Its name therefore has no Read ending, which is
  // the quickest way to tell the two forms apart here.
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_forwarding_rule", dataSourceZentaraComputeForwardingRule));
  TV_TRY_STATUS(
      registry.AddInlineDataSourceRead("zentara_compute_global_address", dataSourceZentaraComputeGlobalAddressRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_instance_serial_port", computeInstanceSerialPortRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_network", dataSourceZentaraComputeNetworkRead));
  TV_TRY_STATUS(
      registry.AddInlineDataSourceRead("zentara_compute_resource_policy", dataSourceZentaraComputeResourcePolicyRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_subnetwork", dataSourceZentaraComputeSubnetwork));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_vpn_gateway", dataSourceZentaraComputeVpnGatewayRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_lb_ip_ranges", dataSourceZentaraComputeLbIpRangesRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_image", dataSourceZentaraComputeImage));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_compute_node_types", dataSourceZentaraComputeNodeTypesRead));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_compute_region_instance_group", dataSourceZentaraComputeRegionInstanceGroup));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_regions", dataSourceZentaraComputeRegions));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_zones", dataSourceZentaraComputeZones));
  // The two DNS sources use different forms: the keys come from a constructor and the managed zone
  // below from a bare read. A neighbour's form is no guide when a row is copied.
  TV_TRY_STATUS(registry.AddDataSource("zentara_dns_keys", dataSourceDNSKeys));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_dns_managed_zone", dataSourceDnsManagedZoneRead));
  // The functions for the registry image and repository lack the dataSource prefix that most
  // others have, so look a source up by its quoted name rather than by a guessed function name.
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_container_registry_image", containerRegistryImageRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_container_registry_repository", containerRegistryRepoRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_composer_image_versions",
                                                 dataSourceZentaraComposerImageVersionsRead));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_container_engine_versions", dataSourceZentaraContainerEngineVersions));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_monitoring_uptime_check_ips",
                                                 dataSourceZentaraMonitoringUptimeCheckIpsRead));
  TV_TRY_STATUS(
      registry.AddInlineDataSourceRead("zentara_brell_tensorflow_versions", dataSourceBrellTensorFlowVersionsRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_iam_policy", dataSourceZentaraIamPolicy));
  // The two-argument read has no parameter for a source, so it asks the published hosts through
  // the provider's transport. dataSourceZentaraNetblockIpRangesReadFrom takes the source as an
  // extra argument and does not fit this call; tests reach it through a lambda that supplies the
  // argument.
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_netblock_ip_ranges", dataSourceZentaraNetblockIpRangesRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_storage_object_signed_url", dataSourceZentaraSignedUrl));
  // Lookups through other types' schemas and reads.
  TV_TRY_STATUS(registry.AddDataSource("zentara_cloudfunctions_function", dataSourceZentaraCloudFunctionsFunction));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_backend_service", dataSourceZentaraComputeBackendService));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_backend_bucket", dataSourceZentaraComputeBackendBucket));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_instance", dataSourceZentaraComputeInstance));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_instance_group", dataSourceZentaraComputeInstanceGroup));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_compute_network_endpoint_group", dataSourceZentaraComputeNetworkEndpointGroup));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_router", dataSourceZentaraComputeRouter));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_ssl_certificate", dataSourceZentaraComputeSslCertificate));
  TV_TRY_STATUS(registry.AddDataSource("zentara_compute_ssl_policy", dataSourceZentaraComputeSslPolicy));
  TV_TRY_STATUS(registry.AddDataSource("zentara_container_cluster", dataSourceZentaraContainerCluster));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_folder", dataSourceFolderRead));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_folder_organization_policy", dataSourceZentaraFolderOrganizationPolicy));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_monitoring_notification_channel", dataSourceMonitoringNotificationChannel));
  TV_TRY_STATUS(registry.AddDataSource("zentara_monitoring_ambrin_service", dataSourceMonitoringServiceAmbrin));
  // Not to be confused with zentara_projects further down, which is a separate source with a bare
  // read. The names differ by one letter and the forms are not interchangeable.
  TV_TRY_STATUS(registry.AddDataSource("zentara_project", dataSourceZentaraProject));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_project_organization_policy", dataSourceZentaraProjectOrganizationPolicy));
  TV_TRY_STATUS(registry.AddDataSource("zentara_storage_bucket_object", dataSourceZentaraStorageBucketObject));
  TV_TRY_STATUS(registry.AddDataSource("zentara_vospar_web_app", dataSourceZentaraVosparWebApp));
  // Identities and tokens, the resource hierarchy, keys and secrets, service
  // configurations.
  TV_TRY_STATUS(registry.AddDataSource("zentara_service_account", dataSourceZentaraServiceAccount));
  TV_TRY_STATUS(
      registry.AddDataSource("zentara_service_account_access_token", dataSourceZentaraServiceAccountAccessToken));
  TV_TRY_STATUS(registry.AddDataSource("zentara_service_account_key", dataSourceZentaraServiceAccountKey));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_iam_role", dataSourceZentaraIamRoleRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_client_config", dataSourceClientConfigRead));
  TV_TRY_STATUS(
      registry.AddInlineDataSourceRead("zentara_client_openid_userinfo", dataSourceZentaraClientOpenIDUserinfoRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_stavrum_default_service_account",
                                                 dataSourceZentaraStavrumDefaultServiceAccountRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_storage_project_service_account",
                                                 dataSourceZentaraStorageProjectServiceAccountRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_storage_transfer_project_service_account",
                                                 dataSourceZentaraStorageTransferProjectServiceAccountRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_active_folder", dataSourceZentaraActiveFolderRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_billing_account", dataSourceBillingAccountRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_organization", dataSourceOrganizationRead));
  // The function is spelled with a small s in datasource, unlike its neighbours, so a
  // case-sensitive search for dataSource misses it.
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_projects", datasourceZentaraProjectsRead));
  // Runs before the key and secret rows that follow it, and only if each row above was added. It
  // is not given the registry and its call is not checked, so what it sets up lies outside this
  // registry and no failure of it is reported here. RegisterResources runs again for each lookup
  // harness that starts, so this call has to bear being repeated in one process.
  registerKeySecretMembers();
  TV_TRY_STATUS(registry.AddDataSource("zentara_kms_crypto_key_version", dataSourceZentaraKmsCryptoKeyVersion));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_kms_secret", dataSourceZentaraKmsSecretRead));
  TV_TRY_STATUS(
      registry.AddInlineDataSourceRead("zentara_kms_secret_ciphertext", dataSourceZentaraKmsSecretCiphertextRead));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_secret_manager_secret_version",
                                                 dataSourceSecretManagerSecretVersionRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_sql_ca_certs", dataSourceZentaraSQLCaCerts));
  // A source of its own beside zentara_vospar_web_app, with its own constructor; note Webapp here
  // against WebApp there.
  TV_TRY_STATUS(registry.AddDataSource("zentara_vospar_web_app_config", dataSourceZentaraVosparWebappConfig));
  // Reached only when every row was accepted. A new row goes above this line, and the count of
  // missing names in the registry test changes with it if the table already lists the name.
  return platform::Ok();
}

}  // namespace provider::datasources
