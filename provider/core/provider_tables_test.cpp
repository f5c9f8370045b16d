/*
 * Pins down the provider's name lists and the behaviour of the tables made from them. Four word
 * lists are split by Words and compared with the rows, so a change to the rows needs the same
 * change here. The other tests put trivial builders or operations into a local Registry, make
 * eager or lazy tables from it and check the records, the number of builder calls and the exact
 * error texts. No registry is shared between tests, so their order does not matter.
 */
#include "provider/core/provider_tables.h"

#include "provider/core/written_out_resources.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace provider::core {
namespace {

// The names the provider must offer, written out independently of the table.
constexpr const char* kGeneratedNames = R"(
zentara_access_context_manager_access_policy zentara_access_context_manager_access_level
zentara_access_context_manager_service_perimeter zentara_access_context_manager_service_perimeter_resource
zentara_ambrin_domain_mapping zentara_ambrin_firewall_rule zentara_ambrin_standard_app_version
zentara_ambrin_flexible_app_version zentara_ambrin_application_url_dispatch_rules
zentara_ambrin_service_split_traffic zentara_artifact_registry_repository
zentara_artifact_registry_repository_iam_binding zentara_artifact_registry_repository_iam_member
zentara_artifact_registry_repository_iam_policy zentara_stavrum_dataset zentara_stavrum_dataset_access
zentara_stavrum_job zentara_stavrum_connection zentara_stavrum_data_transfer_config
zentara_stavrum_reservation zentara_lorrix_app_profile zentara_billing_budget
zentara_binary_authorization_attestor zentara_binary_authorization_attestor_iam_binding
zentara_binary_authorization_attestor_iam_member zentara_binary_authorization_attestor_iam_policy
zentara_binary_authorization_policy zentara_cloudbuild_trigger zentara_cloudfunctions_function_iam_binding
zentara_cloudfunctions_function_iam_member zentara_cloudfunctions_function_iam_policy
zentara_tessary_domain_mapping zentara_tessary_service zentara_tessary_service_iam_binding
zentara_tessary_service_iam_member zentara_tessary_service_iam_policy zentara_cloud_scheduler_job
zentara_cloud_tasks_queue zentara_compute_address zentara_compute_autoscaler zentara_compute_backend_bucket
zentara_compute_backend_bucket_signed_url_key zentara_compute_backend_service
zentara_compute_region_backend_service zentara_compute_backend_service_signed_url_key
zentara_compute_region_disk_resource_policy_attachment zentara_compute_disk_resource_policy_attachment
zentara_compute_disk zentara_compute_firewall zentara_compute_forwarding_rule zentara_compute_global_address
zentara_compute_global_forwarding_rule zentara_compute_http_health_check zentara_compute_https_health_check
zentara_compute_health_check zentara_compute_image zentara_compute_instance_iam_binding
zentara_compute_instance_iam_member zentara_compute_instance_iam_policy
zentara_compute_instance_group_named_port zentara_compute_interconnect_attachment zentara_compute_network
zentara_compute_network_endpoint zentara_compute_network_endpoint_group
zentara_compute_global_network_endpoint zentara_compute_global_network_endpoint_group
zentara_compute_node_group zentara_compute_network_peering_routes_config zentara_compute_node_template
zentara_compute_packet_mirroring zentara_compute_region_autoscaler zentara_compute_region_disk
zentara_compute_region_url_map zentara_compute_region_health_check zentara_compute_resource_policy
zentara_compute_route zentara_compute_router zentara_compute_router_nat zentara_compute_router_peer
zentara_compute_snapshot zentara_compute_ssl_certificate zentara_compute_managed_ssl_certificate
zentara_compute_region_ssl_certificate zentara_compute_reservation zentara_compute_ssl_policy
zentara_compute_subnetwork zentara_compute_subnetwork_iam_binding zentara_compute_subnetwork_iam_member
zentara_compute_subnetwork_iam_policy zentara_compute_target_http_proxy zentara_compute_target_https_proxy
zentara_compute_region_target_http_proxy zentara_compute_region_target_https_proxy
zentara_compute_target_instance zentara_compute_target_ssl_proxy zentara_compute_target_tcp_proxy
zentara_compute_vpn_gateway zentara_compute_ha_vpn_gateway zentara_compute_external_vpn_gateway
zentara_compute_url_map zentara_compute_vpn_tunnel zentara_container_analysis_note
zentara_data_fusion_instance zentara_hadrin_autoscaling_policy zentara_datastore_index
zentara_deployment_manager_deployment zentara_yelund_agent zentara_yelund_intent zentara_dns_managed_zone
zentara_dns_policy zentara_nethra_instance zentara_vospar_project zentara_vospar_project_location
zentara_vospar_web_app zentara_glimmet_index zentara_game_services_realm
zentara_game_services_game_server_cluster zentara_game_services_game_server_deployment
zentara_game_services_game_server_config zentara_game_services_game_server_deployment_rollout
zentara_healthcare_dataset zentara_healthcare_dicom_store zentara_healthcare_fhir_store
zentara_healthcare_hl7_v2_store zentara_ozra_web_iam_binding zentara_ozra_web_iam_member
zentara_ozra_web_iam_policy zentara_ozra_web_type_compute_iam_binding zentara_ozra_web_type_compute_iam_member
zentara_ozra_web_type_compute_iam_policy zentara_ozra_web_type_ambrin_iam_binding
zentara_ozra_web_type_ambrin_iam_member zentara_ozra_web_type_ambrin_iam_policy
zentara_ozra_ambrin_version_iam_binding zentara_ozra_ambrin_version_iam_member
zentara_ozra_ambrin_version_iam_policy zentara_ozra_ambrin_service_iam_binding
zentara_ozra_ambrin_service_iam_member zentara_ozra_ambrin_service_iam_policy
zentara_ozra_web_backend_service_iam_binding zentara_ozra_web_backend_service_iam_member
zentara_ozra_web_backend_service_iam_policy zentara_ozra_tunnel_instance_iam_binding
zentara_ozra_tunnel_instance_iam_member zentara_ozra_tunnel_instance_iam_policy zentara_ozra_brand
zentara_ozra_client zentara_identity_platform_default_supported_idp_config
zentara_identity_platform_tenant_default_supported_idp_config zentara_identity_platform_inbound_saml_config
zentara_identity_platform_tenant_inbound_saml_config zentara_identity_platform_oauth_idp_config
zentara_identity_platform_tenant_oauth_idp_config zentara_identity_platform_tenant zentara_kms_key_ring
zentara_kms_crypto_key zentara_kms_secret_ciphertext zentara_logging_metric zentara_ml_engine_model
zentara_monitoring_alert_policy zentara_monitoring_group zentara_monitoring_notification_channel
zentara_monitoring_custom_service zentara_monitoring_slo zentara_monitoring_uptime_check_config
zentara_os_login_ssh_public_key zentara_pubsub_topic zentara_pubsub_topic_iam_binding
zentara_pubsub_topic_iam_member zentara_pubsub_topic_iam_policy zentara_pubsub_subscription
zentara_redis_instance zentara_resource_manager_lien zentara_runtimeconfig_config_iam_binding
zentara_runtimeconfig_config_iam_member zentara_runtimeconfig_config_iam_policy zentara_secret_manager_secret
zentara_secret_manager_secret_iam_binding zentara_secret_manager_secret_iam_member
zentara_secret_manager_secret_iam_policy zentara_secret_manager_secret_version zentara_skeld_source
zentara_security_scanner_scan_config zentara_service_directory_namespace
zentara_service_directory_namespace_iam_binding zentara_service_directory_namespace_iam_member
zentara_service_directory_namespace_iam_policy zentara_service_directory_service
zentara_service_directory_service_iam_binding zentara_service_directory_service_iam_member
zentara_service_directory_service_iam_policy zentara_service_directory_endpoint
zentara_endpoints_service_iam_binding zentara_endpoints_service_iam_member
zentara_endpoints_service_iam_policy zentara_service_usage_consumer_quota_override
zentara_sourcerepo_repository zentara_sourcerepo_repository_iam_binding
zentara_sourcerepo_repository_iam_member zentara_sourcerepo_repository_iam_policy zentara_quonda_instance
zentara_quonda_database zentara_sql_database zentara_sql_source_representation_instance
zentara_storage_bucket_iam_binding zentara_storage_bucket_iam_member zentara_storage_bucket_iam_policy
zentara_storage_bucket_access_control zentara_storage_object_access_control
zentara_storage_default_object_access_control zentara_storage_hmac_key zentara_brell_node
zentara_vpc_access_connector
)";

// Kept in the order of the hand-written rows, because the test compares sequences and not sets; a
// new type goes to the same place in both. The group counts further down have to follow as well:
// their second numbers add up to the 121 hand-written types.
constexpr const char* kHandWrittenNames = R"(
zentara_ambrin_application zentara_stavrum_table zentara_lorrix_gc_policy zentara_lorrix_instance
zentara_lorrix_instance_iam_binding zentara_lorrix_instance_iam_member zentara_lorrix_instance_iam_policy
zentara_lorrix_table zentara_billing_account_iam_binding zentara_billing_account_iam_member
zentara_billing_account_iam_policy zentara_cloudfunctions_function zentara_cloudiot_registry
zentara_composer_environment zentara_compute_attached_disk zentara_compute_instance
zentara_compute_instance_from_template zentara_compute_instance_group zentara_compute_instance_group_manager
zentara_compute_instance_template zentara_compute_network_peering zentara_compute_project_default_network_tier
zentara_compute_project_metadata zentara_compute_project_metadata_item
zentara_compute_region_instance_group_manager zentara_compute_router_interface zentara_compute_security_policy
zentara_compute_shared_vpc_host_project zentara_compute_shared_vpc_service_project zentara_compute_target_pool
zentara_container_cluster zentara_container_node_pool zentara_container_registry zentara_streyl_job
zentara_hadrin_cluster zentara_hadrin_cluster_iam_binding zentara_hadrin_cluster_iam_member
zentara_hadrin_cluster_iam_policy zentara_hadrin_job zentara_hadrin_job_iam_binding
zentara_hadrin_job_iam_member zentara_hadrin_job_iam_policy zentara_dns_record_set zentara_endpoints_service
zentara_folder zentara_folder_iam_binding zentara_folder_iam_member zentara_folder_iam_policy
zentara_folder_organization_policy zentara_healthcare_dataset_iam_binding
zentara_healthcare_dataset_iam_member zentara_healthcare_dataset_iam_policy
zentara_healthcare_dicom_store_iam_binding zentara_healthcare_dicom_store_iam_member
zentara_healthcare_dicom_store_iam_policy zentara_healthcare_fhir_store_iam_binding
zentara_healthcare_fhir_store_iam_member zentara_healthcare_fhir_store_iam_policy
zentara_healthcare_hl7_v2_store_iam_binding zentara_healthcare_hl7_v2_store_iam_member
zentara_healthcare_hl7_v2_store_iam_policy zentara_logging_billing_account_sink
zentara_logging_billing_account_exclusion zentara_logging_billing_account_bucket_config
zentara_logging_organization_sink zentara_logging_organization_exclusion
zentara_logging_organization_bucket_config zentara_logging_folder_sink zentara_logging_folder_exclusion
zentara_logging_folder_bucket_config zentara_logging_project_sink zentara_logging_project_exclusion
zentara_logging_project_bucket_config zentara_kms_key_ring_iam_binding zentara_kms_key_ring_iam_member
zentara_kms_key_ring_iam_policy zentara_kms_crypto_key_iam_binding zentara_kms_crypto_key_iam_member
zentara_kms_crypto_key_iam_policy zentara_service_networking_connection zentara_quonda_instance_iam_binding
zentara_quonda_instance_iam_member zentara_quonda_instance_iam_policy zentara_quonda_database_iam_binding
zentara_quonda_database_iam_member zentara_quonda_database_iam_policy zentara_sql_database_instance
zentara_sql_ssl_cert zentara_sql_user zentara_organization_iam_binding zentara_organization_iam_custom_role
zentara_organization_iam_member zentara_organization_iam_policy zentara_organization_iam_audit_config
zentara_organization_policy zentara_project zentara_project_iam_policy zentara_project_iam_binding
zentara_project_iam_member zentara_project_iam_audit_config zentara_project_service
zentara_project_iam_custom_role zentara_project_organization_policy zentara_project_usage_export_bucket
zentara_pubsub_subscription_iam_binding zentara_pubsub_subscription_iam_member
zentara_pubsub_subscription_iam_policy zentara_runtimeconfig_config zentara_runtimeconfig_variable
zentara_service_account zentara_service_account_iam_binding zentara_service_account_iam_member
zentara_service_account_iam_policy zentara_service_account_key zentara_storage_bucket
zentara_storage_bucket_acl zentara_storage_bucket_object zentara_storage_object_acl
zentara_storage_default_object_acl zentara_storage_notification zentara_storage_transfer_job
)";

// The 35 data sources whose group builds the whole definition. When one of them becomes inline,
// its word moves to the next list and the count of missing names in the inline test drops by one.
constexpr const char* kConstructorDataSources = R"(
zentara_cloudfunctions_function zentara_compute_backend_service zentara_compute_backend_bucket
zentara_compute_forwarding_rule zentara_compute_image zentara_compute_instance zentara_compute_instance_group
zentara_compute_network_endpoint_group zentara_compute_regions zentara_compute_region_instance_group
zentara_compute_router zentara_compute_ssl_certificate zentara_compute_ssl_policy zentara_compute_subnetwork
zentara_compute_zones zentara_container_cluster zentara_container_engine_versions zentara_dns_keys
zentara_iam_policy zentara_kms_crypto_key zentara_kms_crypto_key_version zentara_kms_key_ring
zentara_vospar_web_app zentara_vospar_web_app_config zentara_folder_organization_policy
zentara_monitoring_notification_channel zentara_monitoring_ambrin_service zentara_project
zentara_project_organization_policy zentara_service_account zentara_service_account_access_token
zentara_service_account_key zentara_sql_ca_certs zentara_storage_bucket_object
zentara_storage_object_signed_url
)";

// The other 30 data sources, whose schemas the core holds. Some names, such as
// zentara_compute_network, are resource types too; the two sorts have separate rows and separate
// maps in the registry, so that is no repeat.
constexpr const char* kInlineDataSources = R"(
zentara_active_folder zentara_billing_account zentara_stavrum_default_service_account zentara_client_config
zentara_client_openid_userinfo zentara_composer_image_versions zentara_compute_address
zentara_compute_default_service_account zentara_compute_global_address zentara_compute_instance_serial_port
zentara_compute_lb_ip_ranges zentara_compute_network zentara_compute_node_types
zentara_compute_resource_policy zentara_compute_vpn_gateway zentara_container_registry_image
zentara_container_registry_repository zentara_dns_managed_zone zentara_iam_role zentara_kms_secret
zentara_kms_secret_ciphertext zentara_folder zentara_monitoring_uptime_check_ips zentara_netblock_ip_ranges
zentara_organization zentara_projects zentara_secret_manager_secret_version
zentara_storage_project_service_account zentara_storage_transfer_project_service_account
zentara_brell_tensorflow_versions
)";

// The extraction skips any run of blanks and newlines, so the line breaks in the raw strings, the
// leading one included, give no empty words.
std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The set sorts the names and drops repeats, for comparisons in which order does not count.
std::set<std::string> Sorted(std::vector<std::string> v) { return {v.begin(), v.end()}; }

// A distinct record per call.
ResourcePtr FakeRecord() { return std::make_shared<platform::vz::Resource>(); }

// Compares the rows with the two word lists half by half, then checks that a table made from those
// rows has the same names.
TEST(ResourceTypeTable, ListsEveryNameInItsHalf) {
  std::vector<std::string> generated, hand_written;
  for (const ResourceTypeRow& row : ResourceTypeRows())
    (row.half == TableHalf::kGenerated ? generated : hand_written).push_back(std::string(row.name));
  // Vectors are compared element by element, so a name in the wrong place fails just as a missing
  // one does.
  EXPECT_EQ(generated, Words(kGeneratedNames));
  EXPECT_EQ(hand_written, Words(kHandWrittenNames));

  // Nothing is registered, so no name gets a record, yet all of them must be listed. A
  // ResourceTable keeps records and no pointer into the registry, which is why the temporary may
  // end with this statement.
  auto [table, dup] = ResourceMapWithErrors(Registry());
  // The text after << is evaluated only when the check fails, so error() is not called on a good
  // status.
  EXPECT_TRUE(dup) << dup.error().Message();
  EXPECT_EQ(table.size(), 334u);
  // Joins both word lists in one set. A name written twice, within a list or across the two, would
  // leave fewer than 213 + 121 = 334 entries.
  std::set<std::string> all = Sorted(Words(kGeneratedNames));
  for (auto& n : Words(kHandWrittenNames)) all.insert(n);
  EXPECT_EQ(all.size(), 334u);
  EXPECT_EQ(Sorted(table.Names()), all);
}

// Counts the rows per group and per kind. The pairs add up to 213 generated and 121 hand-written
// types, and the kinds to 116 + 8 + 8 + 202 = 334, so a type that changes its group or kind is
// noticed even when the name lists still match.
TEST(ResourceTypeTable, GroupsAndKindsAddUp) {
  // group -> {generated, hand-written}
  const std::map<std::string, std::pair<int, int>> want = {
      {"projects", {6, 15}},       {"access", {63, 53}},         {"clusters", {1, 3}},
      {"network", {20, 5}},        {"disks", {10, 2}},           {"instances", {3, 7}},
      {"lb_backends", {9, 0}},     {"lb_global", {8, 2}},        {"lb_regional", {7, 0}},
      {"storage", {4, 7}},         {"databases", {9, 6}},        {"hosting", {9, 2}},
      {"analytics", {9, 5}},       {"observability", {7, 12}},   {"security", {22, 0}},
      {"messaging_healthcare", {18, 0}}, {"dns_build_scheduling", {8, 2}},
  };
  std::map<std::string, std::pair<int, int>> got;
  std::map<RowKind, int> kinds;
  for (const ResourceTypeRow& row : ResourceTypeRows()) {
    // The first row of a group starts its pair at {0, 0}. A group that is not in want becomes an
    // extra key in got and fails the comparison.
    auto& c = got[std::string(row.group)];
    (row.half == TableHalf::kGenerated ? c.first : c.second)++;
    kinds[row.kind]++;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(kinds[RowKind::kAccessPolicy], 116);
  EXPECT_EQ(kinds[RowKind::kLogging], 8);
  EXPECT_EQ(kinds[RowKind::kWrittenOut], 8);
  EXPECT_EQ(kinds[RowKind::kBuilder], 202);
  // The count of eight would not notice two types trading kinds, so the written-out types are
  // checked by name as well.
  for (const char* n : {"zentara_compute_project_metadata", "zentara_compute_shared_vpc_host_project",
                        "zentara_compute_shared_vpc_service_project", "zentara_service_networking_connection",
                        "zentara_sql_user", "zentara_project_usage_export_bucket", "zentara_storage_bucket_acl",
                        "zentara_storage_default_object_acl"}) {
    const ResourceTypeRow* row = FindResourceTypeRow(n);
    // ASSERT leaves the test when the row is null, since the next check reads through the pointer.
    ASSERT_NE(row, nullptr) << n;
    EXPECT_EQ(row->kind, RowKind::kWrittenOut) << n;
  }
}

// Splits the rows by kind and compares names and order with the two word lists, which keeps a data
// source from changing its kind unnoticed.
TEST(DataSourceTable, ListsEveryName) {
  std::vector<std::string> constructors, inline_schemas;
  for (const DataSourceRow& row : DataSourceRows())
    (row.kind == DataSourceKind::kConstructor ? constructors : inline_schemas).push_back(std::string(row.name));
  EXPECT_EQ(constructors, Words(kConstructorDataSources));
  EXPECT_EQ(inline_schemas, Words(kInlineDataSources));

  // With an empty registry the table still has 35 + 30 = 65 entries, all of them without a record.
  ResourceTable table = DataSourcesMap(Registry());
  EXPECT_EQ(table.size(), 65u);
  for (const std::string& n : table.Names()) EXPECT_TRUE(n.starts_with("zentara_")) << n;
}

// Registers one resource type and one data source, then shows what an eager table does with a
// registered name, a listed name without a builder and an unknown name.
TEST(ResourceTypeTable, BuildsRegisteredNamesAfreshAndRefusesTheOthers) {
  Registry r;
  int calls = 0;
  // The builder counts its calls through a reference to the local variable, so the test can tell
  // how often a table ran it.
  ASSERT_TRUE(r.AddResource("zentara_compute_network", [&] {
    ++calls;
    return FakeRecord();
  }));
  ASSERT_TRUE(r.AddDataSource("zentara_compute_zones", FakeRecord));

  ResourceTable first = ResourceMap(r), second = ResourceMap(r);
  // One call for each of the two tables: ResourceMap runs the builder straight away and keeps
  // nothing for the next table.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(first.Names(), second.Names());
  auto a = first.Get("zentara_compute_network"), b = second.Get("zentara_compute_network");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->get(), nullptr);
  // FakeRecord makes a new object per call, so equal pointers would mean that the second table had
  // reused the record of the first.
  EXPECT_NE(a->get(), b->get());
  // 334 listed names less the one with a builder.
  EXPECT_EQ(first.MissingNames().size(), 333u);

  struct Case {
    // A reference, so the cases read the table made above and not a copy of it.
    const ResourceTable& table;
    std::string name, want;
  } cases[] = {
      {first, "zentara_container_cluster",
       "resource type \"zentara_container_cluster\" is not available in this build: its group \"clusters\" does "
       "not provide it yet"},
      {first, "zentara_compute_nothing", "unknown resource type \"zentara_compute_nothing\""},
  };
  // The first case is listed without a builder, so its text names the group "clusters" taken from
  // the row. The second has no entry in the table and gets the shorter text without a group.
  for (const Case& c : cases) {
    auto got = c.table.Get(c.name);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  ResourceTable ds = DataSourcesMap(r);
  EXPECT_TRUE(ds.Built("zentara_compute_zones"));
  // The rows of data sources carry no group, so the text uses the constant kDataSourceGroup, which
  // is "datasources".
  auto dns = ds.Get("zentara_dns_keys");
  ASSERT_FALSE(dns);
  EXPECT_EQ(dns.error().Message(),
            "data source \"zentara_dns_keys\" is not available in this build: its group \"datasources\" does not "
            "provide it yet");
}

// Follows one lazy table from its making, through a first lookup raced by eight threads, to its
// use by a provider record. The builder's call count goes from 0 to 1 and has to stay there.
TEST(LazyResourceTable, BuildsEachRecordOnceOnFirstUseAndSharesIt) {
  Registry r;
  // Atomic because, if the builder did run more than once, several threads could raise the count
  // at the same time.
  std::atomic<int> calls = 0;
  ASSERT_TRUE(r.AddResource("zentara_compute_network", [&] {
    ++calls;
    return FakeRecord();
  }));
  // A shared pointer, because the provider record further down is given the same table. The
  // registry is declared first and so destroyed last, as the table's pointers into it require.
  auto shared = std::make_shared<LazyResourceTable>(r, ResourceTable::Kind::kResourceType);
  const LazyResourceTable& table = *shared;
  // Making the table only looks the builders up; none has run yet.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(table.Names().size(), 334u);
  // True while the count is still 0, since Built looks for a builder and not for a finished
  // record.
  EXPECT_TRUE(table.Built("zentara_compute_network"));
  EXPECT_FALSE(table.Built("zentara_container_cluster"));

  // Sized before the threads start, so that each thread writes to a slot of its own and the
  // storage does not move under them.
  std::vector<const platform::vz::Resource*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while earlier threads may
  // still run. All eight ask for the same name and so compete for its first build.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = *table.Find("zentara_compute_network"); });
  // Once joined, the threads no longer write, so the slots can be read without a lock.
  for (auto& t : threads) t.join();
  // Eight lookups but a single build: the threads that lost the race waited and took the winner's
  // record.
  EXPECT_EQ(calls, 1);
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  ASSERT_NE(seen[0], nullptr);

  // An unlisted name is a successful lookup that holds null, while the listed name without a
  // builder, looked up next, is a failure. The two must stay apart so that a caller can tell "no
  // such type" from "not built here".
  auto unknown = table.Find("zentara_compute_nothing");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, nullptr);
  auto missing = table.Find("zentara_container_cluster");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "resource type \"zentara_container_cluster\" is not available in this build: its group \"clusters\" does "
            "not provide it yet");

  // Through the provider record the same text reaches the caller.
  platform::vz::Provider p;
  p.resource_catalog = shared;
  // Diff is asked for a type that has no builder, so it has to fail with the text that Find gave
  // above, word for word.
  auto diff = p.Diff({"", "zentara_container_cluster"}, nullptr, platform::vz::ResourceConfig{});
  ASSERT_FALSE(diff);
  EXPECT_EQ(diff.error().Message(), missing.error().Message());
  // The provider record hands out the very pointer the threads saw, and the count checked next
  // shows that no second build was needed.
  EXPECT_EQ(p.ResourceType("zentara_compute_network"), seen[0]);
  EXPECT_EQ(calls, 1);
}

// Covers the three refusals of the shared Add helper. The last case uses zentara_project, which
// was registered as a resource type but is also a listed data source; the two live in separate
// maps, so the missing builder is refused and not a repeat.
TEST(Registry, RefusesUnlistedRepeatedAndEmptyRegistrations) {
  Registry r;
  // Must succeed first, because the first case below registers the same name again to provoke the
  // repeat.
  ASSERT_TRUE(r.AddResource("zentara_project", FakeRecord));
  struct Case {
    // Holds the outcome of a call made while the array is filled, from top to bottom, so all four
    // registrations are over before the loop checks the first.
    platform::Status got;
    std::string want;
  } cases[] = {
      {r.AddResource("zentara_project", FakeRecord), "resource type \"zentara_project\" registered twice"},
      {r.AddResource("zentara_nope", FakeRecord),
       "resource type \"zentara_nope\" is not on the provider's list of resource types"},
      {r.AddDataSource("zentara_compute_network_x", FakeRecord),
       "data source \"zentara_compute_network_x\" is not on the provider's list of data sources"},
      {r.AddDataSource("zentara_project", nullptr), "data source \"zentara_project\" registered without a builder"},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.got) << c.want;
    EXPECT_EQ(c.got.error().Message(), c.want);
  }
}

// Works on hand-filled tables with invented names, which is possible because Put, unlike Registry,
// does not compare names with the rows.
TEST(MergeResourceMaps, LaterTablesWinAndRepeatsAreReported) {
  ResourceTable a, b, c;
  ResourcePtr a1 = FakeRecord(), b1 = FakeRecord(), b2 = FakeRecord();
  a.Put("zentara_x", a1);
  a.Put("zentara_y", FakeRecord());
  b.Put("zentara_x", b1);
  b.Put("zentara_w", b2);
  // A null record under a name that the first table holds with a real one, to show that the later
  // entry wins even when it is empty.
  c.Put("zentara_y", nullptr);

  // zentara_x repeats in the second table and zentara_y in the third, so they are reported in that
  // order. Five entries go in and three names remain: w, x and y.
  auto [merged, err] = mergeResourceMaps({a, b, c});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "saw duplicates in mergeResourceMaps: [zentara_x zentara_y]");
  EXPECT_EQ(merged.size(), 3u);
  // The pointer is the second table's record, not the one put in first. The failed status did not
  // stop the merge.
  EXPECT_EQ(*merged.Get("zentara_x"), b1);
  // The null from the third table has replaced the first table's record, so the name is listed but
  // not built.
  EXPECT_FALSE(merged.Built("zentara_y"));

  // These two share no name: 2 + 1 entries give 3 and a good status.
  auto [disjoint, ok] = mergeResourceMaps({b, c});
  EXPECT_TRUE(ok);
  EXPECT_EQ(disjoint.size(), 3u);
  // No tables at all is allowed and gives an empty table, not an error.
  auto [none, ok2] = mergeResourceMaps({});
  EXPECT_TRUE(ok2);
  EXPECT_TRUE(none.empty());
}

// Does nothing and succeeds. Its signature fits create, read, update, delete and the importer
// alike, so the tests use it wherever only the presence of an operation matters.
platform::Status NoOp(platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); }

// Gives the same set of operations to all eight written-out types, then checks which parts of each
// record come from the core and which from the operations.
TEST(WrittenOutTypes, CombineTheCoreSchemaWithTheGroupsOperations) {
  Registry r;
  WrittenOutOperations ops;
  ops.ops.create = ops.ops.read = ops.ops.update = ops.ops.delete_ = NoOp;
  ops.ops.importer = NoOp;
  // Returns the state as it came; the test only asks whether the record of zentara_sql_user
  // carries a migration.
  ops.ops.migrate_state = [](int, platform::vz::InstanceState s, const platform::vz::Meta&) { return s; };
  int validated = 0;
  // The key is the name of the schema field whose elements are to be checked. The counter shows
  // later that this very function ended up in the built record.
  ops.elemValidators["role_entity"] = [&](const platform::vz::Value&, const std::string&) {
    ++validated;
    return platform::vz::Diagnostics{};
  };
  // The operations are passed by value, so one object can serve all the registrations.
  for (const ResourceTypeRow& row : ResourceTypeRows())
    if (row.kind == RowKind::kWrittenOut) {
      ASSERT_TRUE(r.AddWrittenOutOperations(row.name, ops)) << row.name;
    }
  ResourceTable table = ResourceMap(r);
  // The comparison works both ways: the written-out types must have a record and all other types
  // must have none.
  for (const ResourceTypeRow& row : ResourceTypeRows())
    EXPECT_EQ(table.Built(row.name), row.kind == RowKind::kWrittenOut) << row.name;

  // The records are taken out of the result without a check; the loop above has already tested
  // these names with Built.
  auto sql = *table.Get("zentara_sql_user");
  EXPECT_EQ(sql->schema_version, 1);
  EXPECT_TRUE(sql->migrate_state && sql->importer && sql->update);
  // Every field except password must be marked force_new. A field added to this schema without the
  // mark fails here until the exception is written down.
  for (const auto& [field, schema] : sql->schema) EXPECT_EQ(schema.force_new, field != "password") << field;
  EXPECT_TRUE(sql->schema.at("password").sensitive);
  auto conn = *table.Get("zentara_service_networking_connection");
  // Here two fields are the exception, reserved_peering_ranges and peering.
  for (const auto& [field, schema] : conn->schema)
    EXPECT_EQ(schema.force_new, field != "reserved_peering_ranges" && field != "peering") << field;

  // Pass-through importers for three, none for the two access lists.
  struct Case {
    std::string name;
    bool importer;
  } cases[] = {{"zentara_compute_project_metadata", true},
               {"zentara_storage_bucket_acl", false},
               {"zentara_storage_default_object_acl", false},
               {"zentara_project_usage_export_bucket", true}};
  // All of these were registered with an importer, so where none is found the core has left it out
  // on purpose of its schema and not for want of an operation. The cast asks only whether the
  // function is set.
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>((*table.Get(c.name))->importer), c.importer) << c.name;

  auto acl = *table.Get("zentara_storage_default_object_acl");
  // Both ASSERTs guard the call below, which goes through elem and then through its validate
  // function.
  ASSERT_TRUE(acl->schema.at("role_entity").elem);
  ASSERT_TRUE(acl->schema.at("role_entity").elem->validate);
  // The returned diagnostics are dropped on purpose; the raised counter is the proof that the
  // element schema calls the group's validator.
  acl->schema.at("role_entity").elem->validate("OWNER:user-a", "role_entity.0");
  EXPECT_EQ(validated, 1);

  // The name was registered in the loop above, yet the text is not "registered twice": AddResource
  // looks at the kind of the row before it reaches the check for repeats.
  platform::Status direct = r.AddResource("zentara_sql_user", FakeRecord);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Message(),
            "resource type \"zentara_sql_user\" is defined by the provider core: register its operations with "
            "AddWrittenOutOperations");
  // The reverse mistake: zentara_project is listed but not written out, so operations alone are
  // refused before anything is stored.
  platform::Status other = r.AddWrittenOutOperations("zentara_project", ops);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "resource type \"zentara_project\" is not defined by the provider core");
}

// Registers one Read function for all inline data sources and checks the schemas that the core
// adds to it.
TEST(InlineDataSources, HaveTheirSchemasAndTheGroupsRead) {
  Registry r;
  for (const DataSourceRow& row : DataSourceRows())
    if (row.kind == DataSourceKind::kInline) {
      ASSERT_TRUE(r.AddInlineDataSourceRead(row.name, NoOp)) << row.name;
    }
  ResourceTable table = DataSourcesMap(r);
  // 65 listed data sources less the 30 inline ones leaves the 35 whose definition a group has to
  // build.
  EXPECT_EQ(table.MissingNames().size(), 35u);
  // Gathers "data source.field" for each force_new field, so the comparison after the loop names a
  // stray field instead of only counting it.
  std::vector<std::string> forceNew;
  for (const DataSourceRow& row : DataSourceRows()) {
    if (row.kind != DataSourceKind::kInline) continue;
    auto ds = table.Get(row.name);
    // Leaves the test with the table's own message when a record is missing, before the checks
    // below read through it.
    ASSERT_TRUE(ds) << ds.error().Message();
    EXPECT_TRUE((*ds)->read) << row.name;
    EXPECT_FALSE((*ds)->schema.empty()) << row.name;
    for (const auto& [field, schema] : (*ds)->schema)
      if (schema.force_new) forceNew.push_back(std::string(row.name) + "." + field);
  }
  // Two fields of a single data source carry the mark; a further one in any inline schema makes
  // this list longer and fails.
  EXPECT_EQ(forceNew, (std::vector<std::string>{"zentara_storage_project_service_account.project",
                                                "zentara_storage_project_service_account.user_project"}));
  // Takes the record without a check, which works for the names below because the loop has already
  // asserted that all inline data sources are present.
  auto get = [&](const char* n) { return *table.Get(n); };
  // Spot checks of single settings that the loop does not look at: defaults, the deprecation text,
  // sensitive fields and a conflict between two fields.
  EXPECT_EQ(get("zentara_netblock_ip_ranges")->schema.at("range_type").default_value, "cloud-netblocks");
  EXPECT_EQ(get("zentara_folder")->schema.at("lookup_organization").default_value, false);
  auto ciphertext = get("zentara_kms_secret_ciphertext");
  EXPECT_EQ(ciphertext->deprecation_message, "Use the zentara_kms_secret_ciphertext resource instead.");
  EXPECT_TRUE(ciphertext->schema.at("plaintext").required && ciphertext->schema.at("plaintext").sensitive);
  EXPECT_TRUE(get("zentara_client_config")->schema.at("access_token").sensitive);
  // Only the side of domain is checked: it names organization as the field it cannot be combined
  // with.
  EXPECT_EQ(get("zentara_organization")->schema.at("domain").conflicts_with, std::vector<std::string>{"organization"});

  // Refused for its kind, before the repeat is noticed, just as with the written-out types; the
  // text points to the method to use instead.
  platform::Status direct = r.AddDataSource("zentara_projects", FakeRecord);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Message(),
            "data source \"zentara_projects\" is defined by the provider core: register its Read function with "
            "AddInlineDataSourceRead");
}

}  // namespace
}  // namespace provider::core
