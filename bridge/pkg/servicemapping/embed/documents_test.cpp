// The built-in documents, read through the in-memory file system and decoded
// as generic values, against the figures and settings they must carry.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/servicemapping/embed/assets.h"
#include "platform/constants.h"
#include "platform/format.h"
#include "platform/yaml/json.h"

namespace bridge::embed {
namespace {

using nlohmann::json;
namespace constants = platform::constants;

// The expected head of one document. EveryDocumentHeadsItsService compares rows and documents by
// position, so the rows follow the listing order of the file system.
struct FileRow {
  const char* file;
  // The part of metadata.name before ManagedResourceGroupSuffix; the test joins the two with a
  // dot.
  const char* group_word;
  const char* service_name;
  // The part of the host name before ServiceHostSuffix. It is kept apart from group_word because
  // the two can differ: the group "kms" has the host word "cloudkms", and "sql" has "sqladmin".
  const char* host_word;
  // How many resources the document lists. The column adds up to 88, the total that the Counts
  // test expects.
  std::size_t entries;
};
// One resource entry, written in a short notation. The test turns the JSON of an entry into the
// same notation with NameLabels, Containers and Other and compares the strings, so a change to the
// wording in those helpers has to be made in the table as well. Rows are matched by position, not
// looked up.
struct EntryRow {
  const char* file;
  // Not unique: ComputeAddress stands for both zentara_compute_address and
  // zentara_compute_global_address. Lookups therefore go by the provider type.
  const char* kind;
  const char* type;
  // May hold the marker (ServiceAccountEmailDomain), which the test replaces with the constant of
  // that name before it compares.
  const char* id_template;  // "none" when absent
  // Empty for an entry that sets no locationality, because Str returns an empty string for a
  // missing key.
  const char* locationality;
  const char* name_labels;  // "" is the name field "name" and no labels; "none" is no name field
  const char* containers;   // "" is project→project alone; "none" is no container
  // Parts joined with "; " in the fixed order in which Other adds them: skip import,
  // server-generated id, directives, ignored fields, IAM.
  const char* other;
};
// The expected iamConfig of one entry. The row is found by its provider type, so the order of the
// table is free, unlike that of the entry table.
struct IamRow {
  const char* kind;
  const char* type;
  const char* policy;
  const char* member;
  // Both parts of referenceField in one string: "crypto_key_id, id" means the field name
  // crypto_key_id with the type id.
  const char* reference_field;  // "name, type"
  bool conditions;
};
// An entry named by kind and provider type, with a text about it: its
// reference keys, or its reference settings in full.
struct EntryText {
  const char* kind;
  const char* type;
  // The notation depends on the table. In kKeys it is what Keys returns, for example "topicRef,
  // deadLetterTopicRef"; in kFull it is the output of Setting for each reference, joined with ";
  // ".
  const char* text;
};

// file, kind, provider type, idTemplate, locationality, name and labels fields, containers, other settings
const EntryRow kEntries[] = {
    {"accesscontextmanager.yaml", "AccessContextManagerAccessLevel", "zentara_access_context_manager_access_level", "{{name}}", "", "name (template {{parent}}/accessLevels/{{value}})", "none", ""},
    {"accesscontextmanager.yaml", "AccessContextManagerAccessPolicy", "zentara_access_context_manager_access_policy", "none", "", "none", "organization→parent (template organizations/{{value}})", "server-generated id name"},
    {"stavrum.yaml", "StavrumDataset", "zentara_stavrum_dataset", "projects/{{project}}/datasets/{{dataset_id}}", "", "dataset_id; labels", "", "directives delete_contents_on_destroy"},
    {"stavrum.yaml", "StavrumJob", "zentara_stavrum_job", "projects/{{project}}/jobs/{{job_id}}", "", "job_id; labels", "", "ignored copy.source_tables.project_id, copy.source_tables.dataset_id, copy.destination_table.project_id, copy.destination_table.dataset_id, extract.source_table.project_id, extract.source_table.dataset_id, load.destination_table.project_id, load.destination_table.dataset_id, query.default_dataset.project_id, query.destination_table.project_id, query.destination_table.dataset_id, extract.source_model"},
    {"stavrum.yaml", "StavrumTable", "zentara_stavrum_table", "{{project}}/{{dataset_id}}/{{table_id}}", "", "table_id; labels", "", ""},
    {"lorrix.yaml", "LorrixInstance", "zentara_lorrix_instance", "projects/{{project}}/instances/{{name}}", "", "", "", "IAM"},
    {"cloudbuild.yaml", "CloudBuildTrigger", "zentara_cloudbuild_trigger", "projects/{{project}}/triggers/{{trigger_id}}", "", "", "", "server-generated id trigger_id; ignored trigger_template.project_id"},
    {"compute.yaml", "ComputeAddress", "zentara_compute_address", "projects/{{project}}/regions/{{region}}/addresses/{{name}}", "regional", "name; labels", "", ""},
    {"compute.yaml", "ComputeBackendBucket", "zentara_compute_backend_bucket", "projects/{{project}}/global/backendBuckets/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeBackendService", "zentara_compute_backend_service", "projects/{{project}}/global/backendServices/{{name}}", "global", "", "", ""},
    {"compute.yaml", "ComputeDisk", "zentara_compute_disk", "projects/{{project}}/zones/{{zone}}/disks/{{name}}", "zonal", "name; labels", "", ""},
    {"compute.yaml", "ComputeExternalVPNGateway", "zentara_compute_external_vpn_gateway", "projects/{{project}}/global/externalVpnGateways/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeFirewall", "zentara_compute_firewall", "projects/{{project}}/global/firewalls/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeForwardingRule", "zentara_compute_forwarding_rule", "projects/{{project}}/regions/{{region}}/forwardingRules/{{name}}", "regional", "name; labels", "", ""},
    {"compute.yaml", "ComputeAddress", "zentara_compute_global_address", "projects/{{project}}/global/addresses/{{name}}", "global", "name; labels", "", ""},
    {"compute.yaml", "ComputeForwardingRule", "zentara_compute_global_forwarding_rule", "projects/{{project}}/global/forwardingRules/{{name}}", "global", "name; labels", "", ""},
    {"compute.yaml", "ComputeVPNGateway", "zentara_compute_ha_vpn_gateway", "projects/{{project}}/regions/{{region}}/vpnGateways/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeHealthCheck", "zentara_compute_health_check", "projects/{{project}}/global/healthChecks/{{name}}", "global", "", "", ""},
    {"compute.yaml", "ComputeHTTPHealthCheck", "zentara_compute_http_health_check", "projects/{{project}}/global/httpHealthChecks/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeHTTPSHealthCheck", "zentara_compute_https_health_check", "projects/{{project}}/global/httpsHealthChecks/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeImage", "zentara_compute_image", "projects/{{project}}/global/images/{{name}}", "", "name; labels", "", ""},
    {"compute.yaml", "ComputeInstance", "zentara_compute_instance", "projects/{{project}}/zones/{{zone}}/instances/{{name}}", "", "name; labels", "", "directives allow_stopping_for_update; IAM"},
    {"compute.yaml", "ComputeInstance", "zentara_compute_instance_from_template", "projects/{{project}}/zones/{{zone}}/instances/{{name}}", "", "name; labels", "", "directives allow_stopping_for_update; IAM"},
    {"compute.yaml", "ComputeInstanceGroup", "zentara_compute_instance_group", "projects/{{project}}/zones/{{zone}}/instanceGroups/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeInstanceTemplate", "zentara_compute_instance_template", "projects/{{project}}/global/instanceTemplates/{{name}}", "", "name; labels", "", ""},
    {"compute.yaml", "ComputeInterconnectAttachment", "zentara_compute_interconnect_attachment", "projects/{{project}}/regions/{{region}}/interconnectAttachments/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeNetwork", "zentara_compute_network", "projects/{{project}}/global/networks/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeNetworkEndpointGroup", "zentara_compute_network_endpoint_group", "projects/{{project}}/zones/{{zone}}/networkEndpointGroups/{{name}}", "zonal", "", "", ""},
    {"compute.yaml", "ComputeNetworkPeering", "zentara_compute_network_peering", "{{network}}/{{name}}", "", "", "none", "skip import"},
    {"compute.yaml", "ComputeNodeGroup", "zentara_compute_node_group", "projects/{{project}}/zones/{{zone}}/nodeGroups/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeNodeTemplate", "zentara_compute_node_template", "projects/{{project}}/regions/{{region}}/nodeTemplates/{{name}}", "", "name; node_affinity_labels", "", ""},
    {"compute.yaml", "ComputeBackendService", "zentara_compute_region_backend_service", "projects/{{project}}/regions/{{region}}/backendServices/{{name}}", "regional", "", "", ""},
    {"compute.yaml", "ComputeDisk", "zentara_compute_region_disk", "projects/{{project}}/regions/{{region}}/disks/{{name}}", "regional", "name; labels", "", ""},
    {"compute.yaml", "ComputeHealthCheck", "zentara_compute_region_health_check", "projects/{{project}}/regions/{{region}}/healthChecks/{{name}}", "regional", "", "", ""},
    {"compute.yaml", "ComputeReservation", "zentara_compute_reservation", "projects/{{project}}/zones/{{zone}}/reservations/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeResourcePolicy", "zentara_compute_resource_policy", "projects/{{project}}/regions/{{region}}/resourcePolicies/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeRoute", "zentara_compute_route", "projects/{{project}}/global/routes/{{name}}", "", "", "", "ignored next_hop_instance_zone"},
    {"compute.yaml", "ComputeRouter", "zentara_compute_router", "projects/{{project}}/regions/{{region}}/routers/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeRouterInterface", "zentara_compute_router_interface", "{{region}}/{{router}}/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeRouterNAT", "zentara_compute_router_nat", "{{project}}/{{region}}/{{router}}/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeRouterPeer", "zentara_compute_router_peer", "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeSecurityPolicy", "zentara_compute_security_policy", "projects/{{project}}/global/securityPolicies/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeSharedVPCHostProject", "zentara_compute_shared_vpc_host_project", "{{project}}", "", "none", "", ""},
    {"compute.yaml", "ComputeSharedVPCServiceProject", "zentara_compute_shared_vpc_service_project", "{{host_project}}/{{service_project}}", "", "none", "project→host_project", ""},
    {"compute.yaml", "ComputeSnapshot", "zentara_compute_snapshot", "projects/{{project}}/global/snapshots/{{name}}", "", "name; labels", "", ""},
    {"compute.yaml", "ComputeSSLCertificate", "zentara_compute_ssl_certificate", "projects/{{project}}/global/sslCertificates/{{name}}", "global", "", "", "ignored name_prefix"},
    {"compute.yaml", "ComputeSSLPolicy", "zentara_compute_ssl_policy", "projects/{{project}}/global/sslPolicies/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeSubnetwork", "zentara_compute_subnetwork", "projects/{{project}}/regions/{{region}}/subnetworks/{{name}}", "", "", "", "IAM"},
    {"compute.yaml", "ComputeTargetHTTPProxy", "zentara_compute_target_http_proxy", "projects/{{project}}/global/targetHttpProxies/{{name}}", "global", "", "", ""},
    {"compute.yaml", "ComputeTargetHTTPSProxy", "zentara_compute_target_https_proxy", "projects/{{project}}/global/targetHttpsProxies/{{name}}", "global", "", "", ""},
    {"compute.yaml", "ComputeTargetInstance", "zentara_compute_target_instance", "projects/{{project}}/zones/{{zone}}/targetInstances/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeTargetPool", "zentara_compute_target_pool", "projects/{{project}}/regions/{{region}}/targetPools/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeTargetSSLProxy", "zentara_compute_target_ssl_proxy", "projects/{{project}}/global/targetSslProxies/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeTargetTCPProxy", "zentara_compute_target_tcp_proxy", "projects/{{project}}/global/targetTcpProxies/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeURLMap", "zentara_compute_url_map", "projects/{{project}}/global/urlMaps/{{name}}", "global", "", "", ""},
    {"compute.yaml", "ComputeTargetVPNGateway", "zentara_compute_vpn_gateway", "projects/{{project}}/regions/{{region}}/targetVpnGateways/{{name}}", "", "", "", ""},
    {"compute.yaml", "ComputeVPNTunnel", "zentara_compute_vpn_tunnel", "projects/{{project}}/regions/{{region}}/vpnTunnels/{{name}}", "", "name; labels", "", ""},
    {"container.yaml", "ContainerCluster", "zentara_container_cluster", "{{project}}/{{location}}/{{name}}", "", "name; resource_labels", "", "directives remove_default_node_pool; ignored node_pool"},
    {"container.yaml", "ContainerNodePool", "zentara_container_node_pool", "{{project}}/{{location}}/{{cluster}}/{{name}}", "", "", "", "ignored zone, region"},
    {"streyl.yaml", "StreylJob", "zentara_streyl_job", "{{job_id}}", "", "name; labels", "", "skip import; server-generated id job_id; directives on_delete"},
    {"dns.yaml", "DNSManagedZone", "zentara_dns_managed_zone", "projects/{{project}}/managedZones/{{name}}", "", "name; labels", "", ""},
    {"dns.yaml", "DNSPolicy", "zentara_dns_policy", "projects/{{project}}/policies/{{name}}", "", "", "", ""},
    {"dns.yaml", "DNSRecordSet", "zentara_dns_record_set", "{{project}}/{{managed_zone}}/{{name}}/{{type}}", "", "none", "", ""},
    {"glimmet.yaml", "GlimmetIndex", "zentara_glimmet_index", "none", "", "none", "", "server-generated id name"},
    {"iam.yaml", "IAMCustomRole", "zentara_project_iam_custom_role", "projects/{{project}}/roles/{{role_id}}", "", "role_id", "", ""},
    {"iam.yaml", "IAMServiceAccount", "zentara_service_account", "projects/{{project}}/serviceAccounts/{{account_id}}@{{project}}.(ServiceAccountEmailDomain)", "", "account_id", "", "IAM"},
    {"iam.yaml", "IAMServiceAccountKey", "zentara_service_account_key", "none", "", "none", "none", "skip import; server-generated id name"},
    {"kms.yaml", "KMSCryptoKey", "zentara_kms_crypto_key", "{{key_ring}}/cryptoKeys/{{name}}", "", "name; labels", "none", "IAM"},
    {"kms.yaml", "KMSKeyRing", "zentara_kms_key_ring", "projects/{{project}}/locations/{{location}}/keyRings/{{name}}", "", "", "", "IAM"},
    {"pubsub.yaml", "PubSubSubscription", "zentara_pubsub_subscription", "projects/{{project}}/subscriptions/{{name}}", "", "name; labels", "", "IAM"},
    {"pubsub.yaml", "PubSubTopic", "zentara_pubsub_topic", "projects/{{project}}/topics/{{name}}", "", "name; labels", "", "IAM"},
    {"redis.yaml", "RedisInstance", "zentara_redis_instance", "{{project}}/{{region}}/{{name}}", "", "name; labels", "", ""},
    {"resourcemanager.yaml", "Folder", "zentara_folder", "none", "", "none", "folder→parent (template folders/{{value}}), organization→parent (template organizations/{{value}})", "server-generated id name; IAM"},
    {"resourcemanager.yaml", "Project", "zentara_project", "projects/{{project_id}}", "", "project_id; labels", "folder→folder_id, organization→org_id", "directives auto_create_network; ignored skip_delete; IAM"},
    {"servicenetworking.yaml", "ServiceNetworkingConnection", "zentara_service_networking_connection", "{{network}}:{{service}}", "", "none", "", ""},
    {"serviceusage.yaml", "Service", "zentara_project_service", "{{project}}/{{service}}", "", "service", "", "directives disable_on_destroy, disable_dependent_services; ignored disable_on_destroy"},
    {"sourcerepo.yaml", "SourceRepoRepository", "zentara_sourcerepo_repository", "projects/{{project}}/repos/{{name}}", "", "", "", "IAM"},
    {"quonda.yaml", "QuondaDatabase", "zentara_quonda_database", "projects/{{project}}/instances/{{instance}}/databases/{{name}}", "", "", "", "IAM"},
    {"quonda.yaml", "QuondaInstance", "zentara_quonda_instance", "projects/{{project}}/instances/{{name}}", "", "name; labels", "", "IAM"},
    {"sql.yaml", "SQLDatabase", "zentara_sql_database", "{{project}}/{{instance}}/{{name}}", "", "", "", ""},
    {"sql.yaml", "SQLInstance", "zentara_sql_database_instance", "projects/{{project}}/instances/{{name}}", "", "name; settings.user_labels", "", "ignored settings.version"},
    {"sql.yaml", "SQLSSLCert", "zentara_sql_ssl_cert", "projects/{{project}}/instances/{{instance}}/sslCerts/{{sha1_fingerprint}}", "", "none", "", "skip import; server-generated id sha1_fingerprint"},
    {"sql.yaml", "SQLUser", "zentara_sql_user", "{{project}}/{{instance}}/{{host?}}/{{name}}", "", "", "", ""},
    {"storage.yaml", "StorageBucket", "zentara_storage_bucket", "{{name}}", "", "name; labels", "", "directives force_destroy; IAM"},
    {"storage.yaml", "StorageBucketAccessControl", "zentara_storage_bucket_access_control", "{{bucket}}/{{entity}}", "", "none", "none", ""},
    {"storage.yaml", "StorageDefaultObjectAccessControl", "zentara_storage_default_object_access_control", "{{bucket}}/{{entity}}", "", "none", "none", ""},
    {"storage.yaml", "StorageNotification", "zentara_storage_notification", "{{bucket}}/notificationConfigs/{{notification_id}}", "", "none", "none", "server-generated id notification_id"},
    {"storagetransfer.yaml", "StorageTransferJob", "zentara_storage_transfer_job", "{{project}}/{{name}}", "", "none", "", "skip import; server-generated id name"},
};
// Covers every entry that has an iamConfig: the 15 rows here match the 15 such entries counted in
// the Counts test. The two ComputeInstance rows differ in provider type only and share one policy
// and one member type.
const IamRow kIam[] = {
    {"LorrixInstance", "zentara_lorrix_instance", "zentara_lorrix_instance_iam_policy", "zentara_lorrix_instance_iam_member", "instance, name", false},
    {"ComputeInstance", "zentara_compute_instance", "zentara_compute_instance_iam_policy", "zentara_compute_instance_iam_member", "instance_name, name", true},
    {"ComputeInstance", "zentara_compute_instance_from_template", "zentara_compute_instance_iam_policy", "zentara_compute_instance_iam_member", "instance_name, name", true},
    {"ComputeSubnetwork", "zentara_compute_subnetwork", "zentara_compute_subnetwork_iam_policy", "zentara_compute_subnetwork_iam_member", "subnetwork, name", true},
    {"IAMServiceAccount", "zentara_service_account", "zentara_service_account_iam_policy", "zentara_service_account_iam_member", "service_account_id, id", true},
    {"KMSCryptoKey", "zentara_kms_crypto_key", "zentara_kms_crypto_key_iam_policy", "zentara_kms_crypto_key_iam_member", "crypto_key_id, id", true},
    {"KMSKeyRing", "zentara_kms_key_ring", "zentara_kms_key_ring_iam_policy", "zentara_kms_key_ring_iam_member", "key_ring_id, id", true},
    {"PubSubSubscription", "zentara_pubsub_subscription", "zentara_pubsub_subscription_iam_policy", "zentara_pubsub_subscription_iam_member", "subscription, name", false},
    {"PubSubTopic", "zentara_pubsub_topic", "zentara_pubsub_topic_iam_policy", "zentara_pubsub_topic_iam_member", "topic, name", false},
    {"Folder", "zentara_folder", "zentara_folder_iam_policy", "zentara_folder_iam_member", "folder, id", true},
    {"Project", "zentara_project", "zentara_project_iam_policy", "zentara_project_iam_member", "project, id", true},
    {"SourceRepoRepository", "zentara_sourcerepo_repository", "zentara_sourcerepo_repository_iam_policy", "zentara_sourcerepo_repository_iam_member", "repository, id", false},
    {"QuondaDatabase", "zentara_quonda_database", "zentara_quonda_database_iam_policy", "zentara_quonda_database_iam_member", "database, name", false},
    {"QuondaInstance", "zentara_quonda_instance", "zentara_quonda_instance_iam_policy", "zentara_quonda_instance_iam_member", "instance, name", false},
    {"StorageBucket", "zentara_storage_bucket", "zentara_storage_bucket_iam_policy", "zentara_storage_bucket_iam_member", "bucket, name", true},
};
// One row for each entry that has resourceReferences, in document order, because the test compares
// the two lists as a whole. An entry that gains its first reference needs a new row at its place,
// and the count of 66 in the Counts test has to grow with it.
const EntryText kKeys[] = {
    {"AccessContextManagerAccessLevel", "zentara_access_context_manager_access_level", "accessPolicyRef, requiredAccessLevels, serviceAccountRef, user"},
    {"StavrumDataset", "zentara_stavrum_dataset", "kmsKeyRef"},
    {"StavrumJob", "zentara_stavrum_job", "tableRef, datasetRef, kmsKeyRef"},
    {"StavrumTable", "zentara_stavrum_table", "datasetRef, kmsKeyRef"},
    {"CloudBuildTrigger", "zentara_cloudbuild_trigger", "repoRef"},
    {"ComputeAddress", "zentara_compute_address", "subnetworkRef"},
    {"ComputeBackendBucket", "zentara_compute_backend_bucket", "bucketRef"},
    {"ComputeBackendService", "zentara_compute_backend_service", "healthCheckRef, httpHealthCheckRef, instanceGroupRef, networkEndpointGroupRef, securityPolicyRef"},
    {"ComputeDisk", "zentara_compute_disk", "imageRef, snapshotRef, kmsKeyRef, resourcePolicies"},
    {"ComputeFirewall", "zentara_compute_firewall", "networkRef, sourceServiceAccounts, targetServiceAccounts"},
    {"ComputeForwardingRule", "zentara_compute_forwarding_rule", "targetVPNGatewayRef, ip, addressRef, networkRef, subnetworkRef, backendServiceRef"},
    {"ComputeAddress", "zentara_compute_global_address", "networkRef"},
    {"ComputeForwardingRule", "zentara_compute_global_forwarding_rule", "addressRef, ip, targetHTTPProxyRef, targetHTTPSProxyRef, networkRef"},
    {"ComputeVPNGateway", "zentara_compute_ha_vpn_gateway", "networkRef"},
    {"ComputeImage", "zentara_compute_image", "diskRef"},
    {"ComputeInstance", "zentara_compute_instance", "sourceDiskRef, kmsKeyRef, sourceImageRef, networkRef, subnetworkRef, natIpRef, value, serviceAccountRef, resourcePolicies"},
    {"ComputeInstance", "zentara_compute_instance_from_template", "sourceDiskRef, kmsKeyRef, sourceImageRef, instanceTemplateRef, networkRef, subnetworkRef, natIpRef, value, serviceAccountRef"},
    {"ComputeInstanceGroup", "zentara_compute_instance_group", "networkRef, instances"},
    {"ComputeInstanceTemplate", "zentara_compute_instance_template", "sourceDiskRef, sourceImageRef, kmsKeyRef, networkRef, subnetworkRef, natIpRef, serviceAccountRef"},
    {"ComputeInterconnectAttachment", "zentara_compute_interconnect_attachment", "routerRef"},
    {"ComputeNetworkEndpointGroup", "zentara_compute_network_endpoint_group", "networkRef, subnetworkRef"},
    {"ComputeNetworkPeering", "zentara_compute_network_peering", "networkRef, peerNetworkRef"},
    {"ComputeNodeGroup", "zentara_compute_node_group", "nodeTemplateRef"},
    {"ComputeBackendService", "zentara_compute_region_backend_service", "healthCheckRef, networkRef, instanceGroupRef, networkEndpointGroupRef"},
    {"ComputeDisk", "zentara_compute_region_disk", "snapshotRef, kmsKeyRef"},
    {"ComputeRoute", "zentara_compute_route", "networkRef, nextHopInstanceRef, nextHopILBRef, nextHopVPNTunnelRef"},
    {"ComputeRouter", "zentara_compute_router", "networkRef"},
    {"ComputeRouterInterface", "zentara_compute_router_interface", "routerRef, vpnTunnelRef, interconnectAttachmentRef"},
    {"ComputeRouterNAT", "zentara_compute_router_nat", "routerRef, subnetworkRef, natIps, drainNatIps"},
    {"ComputeRouterPeer", "zentara_compute_router_peer", "routerRef, routerInterfaceRef"},
    {"ComputeSharedVPCServiceProject", "zentara_compute_shared_vpc_service_project", "projectRef"},
    {"ComputeSnapshot", "zentara_compute_snapshot", "sourceDiskRef"},
    {"ComputeSubnetwork", "zentara_compute_subnetwork", "networkRef"},
    {"ComputeTargetHTTPProxy", "zentara_compute_target_http_proxy", "urlMapRef"},
    {"ComputeTargetHTTPSProxy", "zentara_compute_target_https_proxy", "urlMapRef, sslCertificates, sslPolicyRef"},
    {"ComputeTargetInstance", "zentara_compute_target_instance", "instanceRef"},
    {"ComputeTargetPool", "zentara_compute_target_pool", "backupTargetPoolRef, instances, httpHealthCheckRef"},
    {"ComputeTargetSSLProxy", "zentara_compute_target_ssl_proxy", "backendServiceRef, sslCertificates, sslPolicyRef"},
    {"ComputeTargetTCPProxy", "zentara_compute_target_tcp_proxy", "backendServiceRef"},
    {"ComputeURLMap", "zentara_compute_url_map", "backendServiceRef, backendBucketRef"},
    {"ComputeTargetVPNGateway", "zentara_compute_vpn_gateway", "networkRef"},
    {"ComputeVPNTunnel", "zentara_compute_vpn_tunnel", "targetVPNGatewayRef, vpnGatewayRef, peerExternalGatewayRef, peerVELTGatewayRef, routerRef"},
    {"ContainerCluster", "zentara_container_cluster", "serviceAccountRef, networkRef, subnetworkRef, bootDiskKMSCryptoKeyRef"},
    {"ContainerNodePool", "zentara_container_node_pool", "clusterRef, serviceAccountRef, bootDiskKMSCryptoKeyRef"},
    {"StreylJob", "zentara_streyl_job", "serviceAccountRef, networkRef, subnetworkRef"},
    {"DNSManagedZone", "zentara_dns_managed_zone", "networkRef"},
    {"DNSPolicy", "zentara_dns_policy", "networkRef"},
    {"DNSRecordSet", "zentara_dns_record_set", "managedZoneRef"},
    {"IAMServiceAccountKey", "zentara_service_account_key", "serviceAccountRef"},
    {"KMSCryptoKey", "zentara_kms_crypto_key", "keyRingRef"},
    {"PubSubSubscription", "zentara_pubsub_subscription", "topicRef, deadLetterTopicRef"},
    {"PubSubTopic", "zentara_pubsub_topic", "kmsKeyRef"},
    {"RedisInstance", "zentara_redis_instance", "authorizedNetworkRef"},
    {"Project", "zentara_project", "billingAccountRef"},
    {"ServiceNetworkingConnection", "zentara_service_networking_connection", "networkRef, reservedPeeringRanges"},
    {"SourceRepoRepository", "zentara_sourcerepo_repository", "topicRef, serviceAccountRef"},
    {"QuondaDatabase", "zentara_quonda_database", "instanceRef"},
    {"SQLDatabase", "zentara_sql_database", "instanceRef"},
    {"SQLInstance", "zentara_sql_database_instance", "masterInstanceRef, privateNetworkRef, encryptionKMSCryptoKeyRef"},
    {"SQLSSLCert", "zentara_sql_ssl_cert", "instanceRef"},
    {"SQLUser", "zentara_sql_user", "instanceRef"},
    {"StorageBucket", "zentara_storage_bucket", "kmsKeyRef"},
    {"StorageBucketAccessControl", "zentara_storage_bucket_access_control", "bucketRef"},
    {"StorageDefaultObjectAccessControl", "zentara_storage_default_object_access_control", "bucketRef"},
    {"StorageNotification", "zentara_storage_notification", "bucketRef, topicRef"},
    {"StorageTransferJob", "zentara_storage_transfer_job", "bucketRef"},
};
// The access level's service-account member takes the member form
// "serviceAccount:<e-mail>", as its user member takes "user:<e-mail>".
const EntryText kFull[] = {
    {"AccessContextManagerAccessLevel", "zentara_access_context_manager_access_level", "parent: accessPolicyRef → AccessContextManagerAccessPolicy (its name) (template accessPolicies/{{value}}); basic.conditions.required_access_levels: (no key) → AccessContextManagerAccessLevel.name; basic.conditions.members: one of serviceAccountRef → IAMServiceAccount.email (template serviceAccount:{{value}}) or user (plain string) (template user:{{value}})"},
    {"ComputeFirewall", "zentara_compute_firewall", "network: networkRef → ComputeNetwork (its name); source_service_accounts: (no key) → IAMServiceAccount.email; target_service_accounts: (no key) → IAMServiceAccount.email"},
    {"ComputeForwardingRule", "zentara_compute_forwarding_rule", "target: one of targetVPNGatewayRef → ComputeTargetVPNGateway.self_link; ip_address: one of ip (plain string) or addressRef → ComputeAddress.address; network: networkRef → ComputeNetwork (its name); subnetwork: subnetworkRef → ComputeSubnetwork (its name); backend_service: backendServiceRef → ComputeBackendService.self_link"},
    {"ContainerCluster", "zentara_container_cluster", "cluster_autoscaling.auto_provisioning_defaults.service_account: serviceAccountRef → IAMServiceAccount.email; network: networkRef → ComputeNetwork.self_link; subnetwork: subnetworkRef → ComputeSubnetwork.self_link; node_config.service_account: serviceAccountRef → IAMServiceAccount.email; node_config.boot_disk_kms_key: bootDiskKMSCryptoKeyRef → KMSCryptoKey.self_link"},
    {"ContainerNodePool", "zentara_container_node_pool", "cluster: clusterRef → ContainerCluster (its name), parent; node_config.service_account: serviceAccountRef → IAMServiceAccount.email; node_config.boot_disk_kms_key: bootDiskKMSCryptoKeyRef → KMSCryptoKey.self_link"},
    {"KMSCryptoKey", "zentara_kms_crypto_key", "key_ring: keyRingRef → KMSKeyRing.self_link, parent"},
    {"PubSubSubscription", "zentara_pubsub_subscription", "topic: topicRef → PubSubTopic (its name); dead_letter_policy.dead_letter_topic: deadLetterTopicRef → PubSubTopic.name (template projects/{{project}}/topics/{{value}})"},
    {"Project", "zentara_project", "billing_account: billingAccountRef → BillingAccount.name"},
    {"SQLUser", "zentara_sql_user", "instance: instanceRef → SQLInstance (its name), parent"},
};
// file, API group word, service name, host word, entries
const FileRow kFiles[] = {
    {"accesscontextmanager.yaml", "accesscontextmanager", "AccessContextManager", "accesscontextmanager", 2},
    {"stavrum.yaml", "stavrum", "Stavrum", "stavrum", 3},
    {"lorrix.yaml", "lorrix", "Lorrix", "lorrixadmin", 1},
    {"cloudbuild.yaml", "cloudbuild", "CloudBuild", "cloudbuild", 1},
    {"compute.yaml", "compute", "Compute", "compute", 50},
    {"container.yaml", "container", "Container", "container", 2},
    {"streyl.yaml", "streyl", "Streyl", "streyl", 1},
    {"dns.yaml", "dns", "DNS", "dns", 3},
    {"glimmet.yaml", "glimmet", "Glimmet", "glimmet", 1},
    {"iam.yaml", "iam", "IAM", "iam", 3},
    {"kms.yaml", "kms", "KMS", "cloudkms", 2},
    {"pubsub.yaml", "pubsub", "PubSub", "pubsub", 2},
    {"redis.yaml", "redis", "Redis", "redis", 1},
    {"resourcemanager.yaml", "resourcemanager", "ResourceManager", "cloudresourcemanager", 2},
    {"servicenetworking.yaml", "servicenetworking", "ServiceNetworking", "servicenetworking", 1},
    {"serviceusage.yaml", "serviceusage", "ServiceUsage", "serviceusage", 1},
    {"sourcerepo.yaml", "sourcerepo", "SourceRepo", "sourcerepo", 1},
    {"quonda.yaml", "quonda", "Quonda", "quonda", 2},
    {"sql.yaml", "sql", "SQL", "sqladmin", 4},
    {"storage.yaml", "storage", "Storage", "storage", 4},
    {"storagetransfer.yaml", "storagetransfer", "StorageTransfer", "storagetransfer", 1},
};

// A decoded file together with its name, so that a mismatch can be traced to the file it came
// from.
struct Document {
  std::string file;
  // The first YAML document of the file, or a null value if the file decodes to no document.
  json value;
};

// Reads and decodes the built-in files in listing order. The checks are EXPECT with an explicit
// return or continue, because the ASSERT macros cannot be used in a function that returns a value.
// A file that fails at some step is reported and left out, so the result can be shorter than the
// listing; EveryDocumentHeadsItsService compares its length before it indexes into it.
std::vector<Document> ReadDocuments() {
  std::vector<Document> out;
  auto dir = Assets().Open("/");
  EXPECT_TRUE(dir.has_value());
  if (!dir) return out;
  // A count of 0 asks for all remaining entries in one call, so no loop up to an end-of-file error
  // is needed.
  auto entries = (*dir)->Readdir(0);
  EXPECT_TRUE(entries.has_value());
  if (!entries) return out;
  for (const FileInfo& info : *entries) {
    // The listed name has no leading "/"; Open puts it in front itself.
    auto f = Assets().Open(info.Name());
    EXPECT_TRUE(f.has_value()) << info.Name();
    if (!f) continue;
    auto text = ReadAll(**f);
    EXPECT_TRUE(text.has_value()) << info.Name();
    if (!text) continue;
    auto docs = platform::yaml::DecodeStream(*text);
    EXPECT_TRUE(docs.has_value()) << info.Name() << ": " << (docs ? "" : docs.error().Message());
    if (!docs) continue;
    // Each file must hold exactly one document. With more than one the test fails here, and the
    // first is still used so that the other checks can run; front() is called only when the list
    // is not empty.
    EXPECT_EQ(docs->size(), 1u) << info.Name();
    out.push_back({info.Name(), docs->empty() ? json() : docs->front()});
  }
  return out;
}

const std::vector<Document>& Documents() {
  // Filled on the first call and shared by the tests of this process. The files are decompressed
  // and decoded once, and a failure while reading them is reported in whichever test happens to
  // ask first.
  static const std::vector<Document> docs = ReadDocuments();
  return docs;
}

// Returns a field as text and treats a missing key, or a value that is not an object, as an empty
// string. Other values are printed as JSON, so true gives "true". A missing key and an empty
// string look the same here; where the difference matters, as with idTemplate, the tests ask
// contains first.
std::string Str(const json& obj, const char* key) {
  // The lookup needs this check: operator[] of a constant json object requires the key to be
  // present and does not add it.
  if (!obj.is_object() || !obj.contains(key)) return "";
  return obj[key].is_string() ? obj[key].get<std::string>() : obj[key].dump();
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  // The separator goes before every part except the first, so {"a", "b"} with "; " gives "a; b",
  // one part is returned as it is and an empty list gives an empty string.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

std::string StrList(const json& list) {
  std::vector<std::string> parts;
  // Throws if an element is not a string, so a malformed list stops the test instead of being
  // printed as something else.
  for (const json& v : list) parts.push_back(v.get<std::string>());
  return Join(parts, ", ");
}

// Turns a provider field name into the form used as a document key. For "required_access_levels"
// each underscore is dropped and the letter after it is raised, which gives
// "requiredAccessLevels". The first letter stays lower case because the flag starts as false.
std::string LowerCamel(std::string_view snake) {
  std::string out;
  bool up = false;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    // The cast to unsigned char is required: toupper has undefined behaviour for negative values
    // other than EOF, and a plain char may be negative.
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

// Returns the part after the last dot: "basic.conditions.required_access_levels" gives
// "required_access_levels". Without a dot, rfind returns npos, adding 1 wraps to 0, and the whole
// string comes back.
std::string LastElement(const std::string& dotted) { return dotted.substr(dotted.rfind('.') + 1); }

// An entry in the notation of the table: name and labels fields, containers,
// other settings.
std::string NameLabels(const json& e) {
  // An entry without metadataMapping gets an empty object here, so the lookups below find nothing
  // and the result is "none".
  const json mm = e.value("metadataMapping", json::object());
  if (Str(mm, "name").empty()) return "none";
  std::string s = Str(mm, "name");
  if (!Str(mm, "nameValueTemplate").empty()) s += " (template " + Str(mm, "nameValueTemplate") + ")";
  if (!Str(mm, "labels").empty()) s += "; " + Str(mm, "labels");
  // The plain case, a name field called "name" without template or labels, is shortened to an
  // empty string to keep the table readable. Anything more stays written out, such as "name;
  // labels" or "dataset_id; labels".
  return s == "name" ? "" : s;
}

std::string Containers(const json& e) {
  // An entry without the containers key has to be told apart from one with the usual project
  // container, which the last line shortens to an empty string.
  if (!e.contains("containers")) return "none";
  std::vector<std::string> parts;
  for (const json& c : e["containers"]) {
    // Written as the container type, an arrow and the provider field that receives it:
    // "folder→folder_id" puts the folder into the field folder_id. A template follows when there
    // is one, as in "organization→parent (template organizations/{{value}})".
    std::string s = Str(c, "type") + "→" + Str(c, "vzField");
    if (!Str(c, "valueTemplate").empty()) s += " (template " + Str(c, "valueTemplate") + ")";
    parts.push_back(s);
  }
  const std::string s = Join(parts, ", ");
  // Shortened only when project→project is the sole container and has no template. A project that
  // goes into another field, as in "project→host_project", stays visible.
  return s == "project→project" ? "" : s;
}

// Collects the remaining settings in the order of the lines below, which the table has to follow.
// The entry for zentara_project gives "directives auto_create_network; ignored skip_delete; IAM",
// and an entry with none of these settings gives an empty string.
std::string Other(const json& e) {
  std::vector<std::string> parts;
  // Counts a missing skipImport as false, so an entry that spells out false looks the same as one
  // that leaves it out.
  if (e.value("skipImport", false)) parts.push_back("skip import");
  if (!Str(e, "serverGeneratedIDField").empty()) parts.push_back("server-generated id " + Str(e, "serverGeneratedIDField"));
  if (e.contains("directives")) parts.push_back("directives " + StrList(e["directives"]));
  if (e.contains("ignoredFields")) parts.push_back("ignored " + StrList(e["ignoredFields"]));
  // Records only that the block exists; its contents are compared in the IamSettings test.
  if (e.contains("iamConfig")) parts.push_back("IAM");
  return Join(parts, "; ");
}

// One reference setting as "vzField: key → Kind.targetField" with its marks.
std::string Target(const json& t) {
  std::string s = Str(t, "kind");
  // An empty targetField is shown as the kind's own name: "ComputeNetwork (its name)" against
  // "ComputeNetwork.self_link" when a field is given.
  s += Str(t, "targetField").empty() ? " (its name)" : "." + Str(t, "targetField");
  return s;
}
std::string Template(const json& t) {
  // Starts with a space so that callers can append it directly; without a template it adds
  // nothing.
  return Str(t, "valueTemplate").empty() ? "" : " (template " + Str(t, "valueTemplate") + ")";
}
std::string Setting(const json& r) {
  std::string s = Str(r, "vzField") + ": ";
  // A setting with alternatives is printed as a list joined with " or " and returned at once. Each
  // alternative carries its own key, target and template, so the single-target form below does not
  // apply to it.
  if (r.contains("types")) {
    std::vector<std::string> alts;
    for (const json& t : r["types"]) {
      std::string a = Str(t, "key");
      // An alternative is either a plain value, marked by jsonSchemaType, or a reference to
      // another kind. The forwarding rule's ip_address has both: "one of ip (plain string) or
      // addressRef → ComputeAddress.address".
      a += Str(t, "jsonSchemaType").empty() ? " → " + Target(t) : " (plain " + Str(t, "jsonSchemaType") + ")";
      alts.push_back(a + Template(t));
    }
    return s + "one of " + Join(alts, " or ");
  }
  // A setting without a key is printed as "(no key)", which keeps it apart from one that spells
  // out its key. The firewall has both forms: "network: networkRef → ComputeNetwork (its name)"
  // and "source_service_accounts: (no key) → IAMServiceAccount.email".
  s += (Str(r, "key").empty() ? "(no key)" : Str(r, "key")) + " → " + Target(r) + Template(r);
  // Marks a reference that is flagged as the parent, such as the key ring of a crypto key; a
  // missing flag counts as false.
  if (r.value("parent", false)) s += ", parent";
  return s;
}

// The document keys of an entry's settings, each once, in first-seen order.
std::string Keys(const json& e) {
  std::vector<std::string> keys;
  // Searches the list built so far, because a set would lose the first-seen order. The container
  // cluster uses serviceAccountRef for two fields, its auto-provisioning defaults and its node
  // configuration, and lists it once.
  auto add = [&](std::string k) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
  };
  // Needs the key to be present, since e is constant and operator[] does not add it.
  // ReferenceKeysOfEveryEntry therefore calls Keys only for entries that contain
  // resourceReferences.
  for (const json& r : e["resourceReferences"]) {
    if (r.contains("types")) {
      for (const json& t : r["types"]) add(Str(t, "key"));
    } else {
      // A setting without a key falls back to the last part of its provider field in camel case:
      // "basic.conditions.required_access_levels" is listed as requiredAccessLevels.
      add(Str(r, "key").empty() ? LowerCamel(LastElement(Str(r, "vzField"))) : Str(r, "key"));
    }
  }
  return Join(keys, ", ");
}

// A resource entry with the file it came from, because the entry's own JSON does not name its
// file.
struct Entry {
  std::string file;
  json value;
};
// Flattens the documents into one list, keeping the file order and the order inside each file.
// EntriesInDocumentOrder and ReferenceKeysOfEveryEntry compare by that order. The entries are
// copies, so each call returns a list of its own.
std::vector<Entry> AllEntries() {
  std::vector<Entry> out;
  for (const Document& d : Documents())
    for (const json& e : d.value["spec"]["resources"]) out.push_back({d.file, e});
  return out;
}
// Finds an entry by provider type, which the mapping stores under "name". The pointer refers into
// the list passed in, so that list has to outlive it; a type that is not listed gives null.
const json* FindEntry(const std::vector<Entry>& all, std::string_view type) {
  for (const Entry& e : all)
    if (Str(e.value, "name") == type) return &e.value;
  return nullptr;
}

TEST(ServiceMappingDocumentsTest, EveryDocumentHeadsItsService) {
  // Stops here if a document is missing or extra, because the loop below uses one index for both
  // lists.
  ASSERT_EQ(Documents().size(), std::size(kFiles));
  const std::string api_version = platform::Sprintf("core.%s/v1alpha1", constants::ManagedResourceGroupSuffix);
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const FileRow& row = kFiles[i];
    const Document& d = Documents()[i];
    SCOPED_TRACE(row.file);
    EXPECT_EQ(d.file, row.file);
    // The version of the mapping document itself, v1alpha1 in the "core" group. It is separate
    // from spec.version below, which is v1beta1.
    EXPECT_EQ(Str(d.value, "apiVersion"), api_version);
    EXPECT_EQ(Str(d.value, "kind"), "ServiceMapping");
    EXPECT_EQ(Str(d.value["metadata"], "name"),
              platform::Sprintf("%s.%s", row.group_word, constants::ManagedResourceGroupSuffix));
    EXPECT_EQ(Str(d.value["metadata"], "namespace"), "vrask-system");
    const json& spec = d.value["spec"];
    EXPECT_EQ(Str(spec, "name"), row.service_name);
    EXPECT_EQ(Str(spec, "version"), "v1beta1");
    EXPECT_EQ(Str(spec, "serviceHostName"), platform::Sprintf("%s.%s", row.host_word, constants::ServiceHostSuffix));
    // Checked before the size, since size() of a JSON object would count its keys and could match
    // by chance.
    ASSERT_TRUE(spec["resources"].is_array());
    EXPECT_EQ(spec["resources"].size(), row.entries);
  }
}

TEST(ServiceMappingDocumentsTest, Counts) {
  const std::vector<Entry> all = AllEntries();
  // Sets, so their sizes count distinct values, while the counters below count entries and
  // settings.
  std::set<std::string> kinds, groups, hosts;
  std::size_t settings = 0, with_settings = 0, iam = 0;
  for (const Entry& e : all) {
    kinds.insert(Str(e.value, "kind"));
    if (e.value.contains("iamConfig")) ++iam;
    if (e.value.contains("resourceReferences")) {
      ++with_settings;
      // Counts settings, not targets: a field with several alternatives in its "types" list adds
      // one.
      settings += e.value["resourceReferences"].size();
    }
  }
  for (const Document& d : Documents()) {
    groups.insert(Str(d.value["metadata"], "name"));
    hosts.insert(Str(d.value["spec"], "serviceHostName"));
  }
  // Equals the sum of the entries column of kFiles and the number of rows in kEntries, so a new
  // resource has to be added in all three places.
  EXPECT_EQ(all.size(), 88u);
  // Six fewer than the entries, because six kinds are served by two provider types each:
  // ComputeAddress, ComputeBackendService, ComputeDisk, ComputeForwardingRule, ComputeHealthCheck
  // and ComputeInstance.
  EXPECT_EQ(kinds.size(), 82u);
  // Three settings of the documents as first written named fields their
  // types do not have (a disk key of the instance template, the default
  // route actions of the URL map) and were left out; the URL map's path
  // rules got the weighted backend services that its route rules have. The
  // instance template's plain "value" at its metadata was left out too: it
  // took each item of the metadata list for its value alone, so the list
  // of keys and values that the metadata is written as never converted.
  EXPECT_EQ(settings, 163u);
  // Equals the number of rows in kKeys, which lists the entries that have at least one reference
  // block.
  EXPECT_EQ(with_settings, 66u);
  EXPECT_EQ(iam, 15u);
  // Both indexes of the loader need unique keys.
  EXPECT_EQ(groups.size(), 21u);
  // As many hosts as documents. Two documents with the same host would leave the set one short,
  // and the same holds for the group names above.
  EXPECT_EQ(hosts.size(), 21u);
}

TEST(ServiceMappingDocumentsTest, EntriesInDocumentOrder) {
  const std::vector<Entry> all = AllEntries();
  // Has to stop the test on a mismatch, as the loop indexes kEntries with the position in the
  // other list.
  ASSERT_EQ(all.size(), std::size(kEntries));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const EntryRow& row = kEntries[i];
    const json& e = all[i].value;
    // Names the file and the type in each failure message, since the position alone would say
    // little in a table of 88 rows.
    SCOPED_TRACE(platform::Sprintf("%s %s", row.file, row.type));
    // A copy, because the marker for the e-mail domain may be replaced in it. Only the service
    // account row has the marker; the other templates are compared as they are written.
    std::string id = row.id_template;
    if (auto at = id.find("(ServiceAccountEmailDomain)"); at != std::string::npos)
      id.replace(at, std::string_view("(ServiceAccountEmailDomain)").size(), constants::ServiceAccountEmailDomain);
    EXPECT_EQ(all[i].file, row.file);
    EXPECT_EQ(Str(e, "kind"), row.kind);
    EXPECT_EQ(Str(e, "name"), row.type);
    // Asks contains first so that a missing template reads "none" and cannot be confused with an
    // empty one.
    EXPECT_EQ(e.contains("idTemplate") ? Str(e, "idTemplate") : "none", id);
    EXPECT_EQ(Str(e, "locationality"), row.locationality);
    EXPECT_EQ(NameLabels(e), row.name_labels);
    EXPECT_EQ(Containers(e), row.containers);
    EXPECT_EQ(Other(e), row.other);
    // Every entry without an id template has a server-generated id.
    if (!e.contains("idTemplate")) {
      // Without a template or a generated field an entry would say nothing about how its id is
      // made. The access policy, for example, has no template and names its generated field
      // "name".
      EXPECT_FALSE(Str(e, "serverGeneratedIDField").empty());
    }
  }
}

TEST(ServiceMappingDocumentsTest, IamSettings) {
  const std::vector<Entry> all = AllEntries();
  std::size_t seen = 0;
  for (const IamRow& row : kIam) {
    SCOPED_TRACE(row.type);
    const json* e = FindEntry(all, row.type);
    // Ends the test for an unknown type before the pointer is used below.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Str(*e, "kind"), row.kind);
    const json& iam = (*e)["iamConfig"];
    EXPECT_EQ(Str(iam, "policyName"), row.policy);
    EXPECT_EQ(Str(iam, "policyMemberName"), row.member);
    // Joins the two parts in the notation of the table, so that "topic, name" checks the field
    // name and its type in one comparison.
    EXPECT_EQ(Str(iam["referenceField"], "name") + ", " + Str(iam["referenceField"], "type"), row.reference_field);
    // The value has to be a real boolean: a missing or quoted setting should fail clearly here,
    // and get<bool> on the next line throws for other types.
    ASSERT_TRUE(iam["supportsConditions"].is_boolean());
    EXPECT_EQ(iam["supportsConditions"].get<bool>(), row.conditions);
    ++seen;
  }
  // Ties the table to the number of iamConfig blocks in the Counts test. An entry that gains such
  // a block changes that count, which is a reminder to add its row here.
  EXPECT_EQ(seen, 15u);
}

TEST(ServiceMappingDocumentsTest, ReferenceKeysOfEveryEntry) {
  const std::vector<Entry> all = AllEntries();
  std::vector<std::string> want, got;
  // Both lists use the same line format, with kind and type in front of the keys, so a difference
  // in the output shows which entry it belongs to.
  for (const EntryText& row : kKeys) want.push_back(platform::Sprintf("%s (%s): %s", row.kind, row.type, row.text));
  for (const Entry& e : all)
    if (e.value.contains("resourceReferences"))
      got.push_back(platform::Sprintf("%s (%s): %s", Str(e.value, "kind"), Str(e.value, "name"), Keys(e.value)));
  // Comparing whole lists also catches an entry without a row, a row without an entry and a
  // changed order, which a lookup by type would not.
  EXPECT_EQ(got, want);
}

// Checks chosen entries down to targets, templates and parent marks. ReferenceKeysOfEveryEntry
// covers the keys of all entries but would not notice a changed target field.
TEST(ServiceMappingDocumentsTest, ReferenceSettingsInFull) {
  const std::vector<Entry> all = AllEntries();
  for (const EntryText& row : kFull) {
    SCOPED_TRACE(row.type);
    const json* e = FindEntry(all, row.type);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Str(*e, "kind"), row.kind);
    std::vector<std::string> settings;
    // Keeps the order of the settings in the document, so moving a reference within its entry
    // changes the text as well.
    for (const json& r : (*e)["resourceReferences"]) settings.push_back(Setting(r));
    EXPECT_EQ(Join(settings, "; "), row.text);
  }
}

TEST(ServiceMappingDocumentsTest, EveryReferenceIsWellFormed) {
  // The plain types that an alternative may have; another name in jsonSchemaType fails the test
  // until it is added here.
  const std::set<std::string> schema_types = {"string", "object"};
  for (const Entry& e : AllEntries()) {
    if (!e.value.contains("resourceReferences")) continue;
    for (const json& r : e.value["resourceReferences"]) {
      SCOPED_TRACE(Str(e.value, "name") + " " + Str(r, "vzField"));
      EXPECT_FALSE(Str(r, "vzField").empty());
      // A setting without alternatives has to name its target kind itself. It may leave out its
      // key, because Keys can derive one from the field name.
      if (!r.contains("types")) {
        EXPECT_FALSE(Str(r, "kind").empty());
        continue;
      }
      // The inline type configuration of a setting with alternatives is empty.
      for (const char* inline_key : {"key", "kind", "targetField", "valueTemplate", "jsonSchemaType"})
        EXPECT_FALSE(r.contains(inline_key)) << inline_key;
      // A "types" list that is present but empty would offer no way to set the field, and the loop
      // below would pass without checking anything.
      ASSERT_FALSE(r["types"].empty());
      for (const json& t : r["types"]) {
        // Unlike a single reference, an alternative needs a key of its own: alternatives share one
        // provider field, so a key derived from that field could not tell them apart.
        EXPECT_FALSE(Str(t, "key").empty());
        if (t.contains("jsonSchemaType")) {
          EXPECT_TRUE(schema_types.count(Str(t, "jsonSchemaType"))) << Str(t, "jsonSchemaType");
        } else {
          // An alternative that is not a plain value has to be a reference and so needs a kind, as
          // addressRef names ComputeAddress.
          EXPECT_FALSE(Str(t, "kind").empty()) << Str(t, "key");
        }
      }
    }
  }
}

}  // namespace
}  // namespace bridge::embed
