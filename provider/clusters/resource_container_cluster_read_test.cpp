// The cluster's read, import and state migration against the fake
// container and compute APIs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/hash.h"
#include "provider/clusters/container_cloud_test.h"
#include "provider/clusters/resource_container_cluster.h"
#include "testing/log_capture.h"

namespace provider::clusters {
namespace {

using clustertest::ClusterPath;
using clustertest::ContainerCloudTest;
using clustertest::kLocation;
using clustertest::ManagerLink;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

const char kPassword[] = "s3cret-master-pw";
const char kClientKey[] = "LS0tLS1CRUdJTi-client-key";

// A cluster as the API returns it, with most blocks set.
json FixtureCluster() {
  return {
      {"name", "c1"},
      {"location", kLocation},
      {"zone", kLocation},
      {"locations", {"zo-vuruder1-a", "zo-vuruder1-b"}},
      {"endpoint", "34.1.2.3"},
      {"initialNodeCount", 3},
      {"currentMasterVersion", "1.16.8-x.3"},
      {"currentNodeVersion", "1.16.8-x.3"},
      {"clusterIpv4Cidr", "10.4.0.0/14"},
      {"servicesIpv4Cidr", "10.8.0.0/20"},
      {"description", "demo"},
      {"enableKubernetesAlpha", false},
      {"legacyAbac", {{"enabled", true}}},
      {"loggingService", "logging.zentaraapis.com/kubernetes"},
      {"monitoringService", "monitoring.zentaraapis.com/kubernetes"},
      {"networkConfig",
       {{"network", "projects/p/global/networks/default"},
        {"subnetwork", "projects/p/regions/zo-vuruder1/subnetworks/default"},
        {"enableIntraNodeVisibility", true}}},
      {"maintenancePolicy",
       {{"resourceVersion", "7f3a"},
        {"window", {{"dailyMaintenanceWindow", {{"startTime", "03:00"}, {"duration", "PT4H0M0S"}}}}}}},
      {"masterAuth",
       {{"username", "admin"},
        {"password", kPassword},
        {"clientCertificate", "cert"},
        {"clientKey", kClientKey},
        {"clusterCaCertificate", "ca"}}},
      {"masterAuthorizedNetworksConfig",
       {{"enabled", true}, {"cidrBlocks", {{{"cidrBlock", "10.0.0.0/8"}, {"displayName", "office"}}}}}},
      {"autoscaling",
       {{"enableNodeAutoprovisioning", true},
        {"resourceLimits", {{{"resourceType", "cpu"}, {"minimum", "1"}, {"maximum", "8"}}}},
        {"autoprovisioningNodePoolDefaults", {{"oauthScopes", {"https://www.zentaraapis.com/auth/cloud-platform"}},
                                              {"serviceAccount", "default"}}},
        {"autoscalingProfile", "OPTIMIZE_UTILIZATION"}}},
      {"binaryAuthorization", {{"enabled", true}}},
      {"shieldedNodes", {{"enabled", true}}},
      {"defaultMaxPodsConstraint", {{"maxPodsPerNode", "110"}}},
      {"nodeConfig", {{"machineType", "e2-medium"}, {"diskSizeGb", 100}}},
      {"addonsConfig", {{"httpLoadBalancing", {{"disabled", true}}}}},
      {"nodePools",
       {{{"name", "np1"},
         {"initialNodeCount", 3},
         {"config", {{"machineType", "e2-medium"}}},
         {"instanceGroupUrls", {ManagerLink("zo-vuruder1-a", "mivo-c1-np1")}},
         {"management", {{"autoRepair", true}}},
         {"version", "1.16.8-x.3"}}}},
      {"ipAllocationPolicy",
       {{"useIpAliases", true}, {"clusterIpv4CidrBlock", "10.4.0.0/14"}, {"servicesIpv4CidrBlock", "10.8.0.0/20"}}},
      {"privateClusterConfig",
       {{"enablePrivateNodes", true}, {"masterIpv4CidrBlock", "172.16.0.0/28"}, {"peeringName", "peer"}}},
      {"instanceGroupUrls", {ManagerLink("zo-vuruder1-a", "mivo-c1-np1"), "https://example/other/link"}},
      {"verticalPodAutoscaling", {{"enabled", true}}},
      {"workloadIdentityConfig", {{"identityNamespace", "p.svc.id.goog"}}},
      {"databaseEncryption", {{"state", "ENCRYPTED"}, {"keyName", "k1"}}},
      {"resourceLabels", {{"env", "dev"}}},
      {"labelFingerprint", "abcd"},
      {"resourceUsageExportConfig",
       {{"enableNetworkEgressMetering", true},
        {"consumptionMeteringConfig", {{"enabled", true}}},
        {"stavrumDestination", {{"datasetId", "usage"}}}}},
      {"status", "RUNNING"},
  };
}

class ClusterReadTest : public ContainerCloudTest {};

TEST_F(ClusterReadTest, ImportIdsGiveTheFullNameAndLocation) {
  struct Case {
    const char* id;
    const char* wantId;
  } cases[] = {
      {"p1/zo-vuruder1/c1", "projects/p1/locations/zo-vuruder1/clusters/c1"},
      {"projects/p1/locations/zo-vuruder1/clusters/c1", "projects/p1/locations/zo-vuruder1/clusters/c1"},
      {"projects/p1/zones/zo-vuruder1/clusters/c1", "projects/p1/locations/zo-vuruder1/clusters/c1"},
      {"zo-vuruder1/c1", "projects/p/locations/zo-vuruder1/clusters/c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto states = cluster->provider().ImportState(cluster->Info(), c.id);
    ASSERT_TRUE(states) << states.error().What();
    ASSERT_EQ(states->size(), 1u);
    EXPECT_EQ((*states)[0].id, c.wantId);
    EXPECT_EQ((*states)[0].attributes.at("location"), "zo-vuruder1");
    EXPECT_EQ((*states)[0].attributes.at("name"), "c1");
  }
}

TEST_F(ClusterReadTest, AFixtureClusterReadsIntoEveryField) {
  PutManager("zo-vuruder1-a", "mivo-c1-np1", 3);
  cloud->Put(ClusterPath("c1"), FixtureCluster());
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  const std::string base = "https://www.zentaraapis.com/compute/v1/projects/p/zones/zo-vuruder1-a/instanceGroups/";
  struct Row {
    const char* key;
    json want;
  } rows[] = {
      {"name", "c1"},
      {"network_policy", {{{"enabled", false}, {"provider", "PROVIDER_UNSPECIFIED"}}}},
      {"location", kLocation},
      {"node_locations", {"zo-vuruder1-b"}},
      {"endpoint", "34.1.2.3"},
      {"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "03:00"}, {"duration", "PT4H0M0S"}}}}}}},
      {"master_auth.0.username", "admin"},
      {"master_auth.0.password", kPassword},
      {"master_auth.0.client_key", kClientKey},
      {"master_auth.0.client_certificate_config", {{{"issue_client_certificate", true}}}},
      {"master_authorized_networks_config",
       {{{"cidr_blocks", {{{"cidr_block", "10.0.0.0/8"}, {"display_name", "office"}}}}}}},
      {"initial_node_count", 3},
      {"master_version", "1.16.8-x.3"},
      {"node_version", "1.16.8-x.3"},
      {"cluster_ipv4_cidr", "10.4.0.0/14"},
      {"services_ipv4_cidr", "10.8.0.0/20"},
      {"description", "demo"},
      {"enable_kubernetes_alpha", false},
      {"enable_legacy_abac", true},
      {"logging_service", "logging.zentaraapis.com/kubernetes"},
      {"monitoring_service", "monitoring.zentaraapis.com/kubernetes"},
      {"network", "projects/p/global/networks/default"},
      {"subnetwork", "projects/p/regions/zo-vuruder1/subnetworks/default"},
      {"cluster_autoscaling",
       {{{"enabled", true},
         {"resource_limits", {{{"resource_type", "cpu"}, {"minimum", 1}, {"maximum", 8}}}},
         {"auto_provisioning_defaults",
          {{{"oauth_scopes", {"https://www.zentaraapis.com/auth/cloud-platform"}}, {"service_account", "default"}}}},
         {"autoscaling_profile", "OPTIMIZE_UTILIZATION"}}}},
      {"enable_binary_authorization", true},
      {"enable_shielded_nodes", true},
      {"release_channel", {{{"channel", "UNSPECIFIED"}}}},
      {"enable_intranode_visibility", true},
      {"authenticator_groups_config", json::array()},
      {"default_max_pods_per_node", 110},
      {"node_config.0.machine_type", "e2-medium"},
      {"node_config.0.disk_size_gb", 100},
      {"project", "p"},
      {"addons_config", {{{"http_load_balancing", {{{"disabled", true}}}}}}},
      {"node_pool.0.name", "np1"},
      {"node_pool.0.name_prefix", ""},
      {"node_pool.0.node_count", 3},
      {"node_pool.0.instance_group_urls", {ManagerLink("zo-vuruder1-a", "mivo-c1-np1")}},
      {"node_pool.0.management", {{{"auto_repair", true}, {"auto_upgrade", false}}}},
      {"ip_allocation_policy",
       {{{"cluster_ipv4_cidr_block", "10.4.0.0/14"},
         {"services_ipv4_cidr_block", "10.8.0.0/20"},
         {"cluster_secondary_range_name", ""},
         {"services_secondary_range_name", ""}}}},
      {"private_cluster_config",
       {{{"enable_private_endpoint", false},
         {"enable_private_nodes", true},
         {"master_ipv4_cidr_block", "172.16.0.0/28"},
         {"peering_name", "peer"},
         {"private_endpoint", ""},
         {"public_endpoint", ""}}}},
      {"instance_group_urls", {base + "mivo-c1-np1-grp", "https://example/other/link"}},
      {"vertical_pod_autoscaling", {{{"enabled", true}}}},
      {"workload_identity_config", {{{"identity_namespace", "p.svc.id.goog"}}}},
      {"pod_security_policy_config", json::array()},
      {"database_encryption", {{{"state", "ENCRYPTED"}, {"key_name", "k1"}}}},
      {"resource_labels", {{"env", "dev"}}},
      {"label_fingerprint", "abcd"},
      {"resource_usage_export_config",
       {{{"enable_network_egress_metering", true},
         {"enable_resource_consumption_metering", true},
         {"stavrum_destination", {{{"dataset_id", "usage"}}}}}}},
      {"operation", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(cluster->Get(r.key), r.want) << r.key;
  EXPECT_EQ(IdOf(*cluster), "projects/p/locations/zo-vuruder1-a/clusters/c1");

  // The API has no name prefix: each pool keeps its own entry's.
  platform::vz::InstanceState s = *cluster->State();
  s.attributes["node_pool.0.name_prefix"] = "pool-";
  cluster->SetState(s);
  ASSERT_TRUE(cluster->Refresh());
  EXPECT_EQ(cluster->Attr("node_pool.0.name_prefix"), "pool-");
}

TEST_F(ClusterReadTest, AbsentBlocksReadAsTheirEmptyValues) {
  // No network config, legacy ABAC, release channel or binary
  // authorization; auto-provisioning without defaults; a recurring window
  // without its inner window; a usage export without destination.
  cloud->Put(ClusterPath("c1"), {{"name", "c1"},
                                 {"location", kLocation},
                                 {"status", "RUNNING"},
                                 {"autoscaling", {{"enableNodeAutoprovisioning", true}}},
                                 {"maintenancePolicy", {{"window", {{"recurringWindow", {{"recurrence", "FREQ=DAILY"}}}}}}},
                                 {"resourceUsageExportConfig", {{"enableNetworkEgressMetering", true}}},
                                 {"ipAllocationPolicy", {{"clusterIpv4CidrBlock", "10.0.0.0/14"}}},
                                 {"masterAuthorizedNetworksConfig", {{"cidrBlocks", {{{"cidrBlock", "10.0.0.0/8"}}}}}}});
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  struct Row {
    const char* key;
    json want;
  } rows[] = {
      {"network", ""},
      {"subnetwork", ""},
      {"enable_intranode_visibility", false},
      {"enable_legacy_abac", false},
      {"enable_binary_authorization", false},
      {"release_channel", {{{"channel", "UNSPECIFIED"}}}},
      {"cluster_autoscaling.0.auto_provisioning_defaults", json::array()},
      {"maintenance_policy",
       {{{"recurring_window", {{{"start_time", ""}, {"end_time", ""}, {"recurrence", "FREQ=DAILY"}}}}}}},
      {"resource_usage_export_config.0.stavrum_destination", json::array()},
      {"resource_usage_export_config.0.enable_resource_consumption_metering", false},
      {"ip_allocation_policy", json::array()},
      {"master_authorized_networks_config", json::array()},
      {"master_auth", json::array()},
      {"node_pool", json::array()},
      {"addons_config", json::array()},
  };
  for (const Row& r : rows) EXPECT_EQ(cluster->Get(r.key), r.want) << r.key;

  // Without autoscaling: off, with no profile. (The channel record with an
  // empty channel goes out as scripted: the service leaves empty members out.)
  const json bare = {{"name", "c1"}, {"status", "RUNNING"}, {"releaseChannel", {{"channel", ""}}}};
  cloud->Put(ClusterPath("c1"), bare);
  cloud->Script({.method = "projects.locations.clusters.get"}, Answer::JSON(bare));
  ASSERT_TRUE(cluster->Refresh());
  EXPECT_EQ(cluster->Get("cluster_autoscaling.0.enabled"), false);
  EXPECT_EQ(cluster->Attr("cluster_autoscaling.0.autoscaling_profile"), "");
  EXPECT_EQ(cluster->Get("release_channel"), (json{{{"channel", ""}}}));
}

TEST_F(ClusterReadTest, AGoneClusterLeavesStateAndOtherErrorsFail) {
  cloud->Put(ClusterPath("c1"), FixtureCluster());
  PutManager("zo-vuruder1-a", "mivo-c1-np1", 3);
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));

  // A manager that cannot be read fails the read.
  cloud->Script({.method = "instanceGroupManagers.get"}, Answer::Error(403, "denied", "forbidden"), 2);
  platform::Status failed = cluster->Refresh();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              ::testing::StartsWith("Error reading instance group manager returned as an instance group URL: "));

  cloud->Script({.method = "projects.locations.clusters.get"}, Answer::Error(403, "denied", "forbidden"));
  failed = cluster->Refresh();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::StartsWith("Error reading Container Cluster \"c1\": "));
  EXPECT_TRUE(cluster->Exists());

  cloud->Remove(ClusterPath("c1"));
  ASSERT_TRUE(cluster->Refresh());
  EXPECT_FALSE(cluster->Exists());
}

TEST_F(ClusterReadTest, AnInterruptedCreateIsWaitedForFirst) {
  cloud->Put(ClusterPath("c1"), {{"name", "c1"}, {"status", "RUNNING"}, {"description", "d"}});
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  platform::vz::InstanceState s = *cluster->State();
  s.attributes["operation"] = "operation-42";
  cluster->SetState(s);
  cloud->Put("v1beta1/projects/p/locations/zo-vuruder1-a/operations/operation-42",
             {{"name", "operation-42"}, {"status", "DONE"}});
  cloud->Handle("projects.locations.operations.get", [](const Recorded& r, FakeCloud& c) {
    return Answer::JSON(*c.Resource(r.path.substr(1)));
  });
  cloud->ClearRequests();
  ASSERT_TRUE(cluster->Refresh());
  std::vector<Recorded> calls = cloud->Requests();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, "/v1beta1/projects/p/locations/zo-vuruder1-a/operations/operation-42");
  EXPECT_EQ(calls[1].method, "projects.locations.clusters.get");
  EXPECT_EQ(cluster->Attr("operation"), "");
  EXPECT_EQ(cluster->Attr("description"), "d");

  // A resumed operation that failed ends the read.
  s.attributes["operation"] = "operation-43";
  cluster->SetState(s);
  cloud->Put("v1beta1/projects/p/locations/zo-vuruder1-a/operations/operation-43",
             {{"name", "operation-43"}, {"status", "DONE"}, {"statusMessage", "cluster creation failed"}});
  platform::Status failed = cluster->Refresh();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Error waiting for resuming MIVO cluster: cluster creation failed");
}

TEST_F(ClusterReadTest, ManagerLinksBecomeGroupLinksInPlace) {
  const core::Config& config = ConfigOf(*cluster);
  auto none = getInstanceGroupUrlsFromManagerUrls(config, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  PutManager("zo-vuruder1-b", "m2", 1);
  auto got = getInstanceGroupUrlsFromManagerUrls(config, {"a", ManagerLink("zo-vuruder1-b", "m2"), "b"});
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_EQ(*got, (std::vector<std::string>{
                      "a", "https://www.zentaraapis.com/compute/v1/projects/p/zones/zo-vuruder1-b/instanceGroups/m2-grp",
                      "b"}));
  // The cluster's links are read through compute v1.
  EXPECT_EQ(Calls("instanceGroupManagers.get").at(0).path,
            "/compute/v1/projects/p/zones/zo-vuruder1-b/instanceGroupManagers/m2");
}

TEST(ClusterMigration, AdditionalZonesBecomeASet) {
  platform::vz::InstanceState v0;
  v0.id = "c1";
  v0.attributes = {{"id", "c1"},
                   {"name", "c1"},
                   {"additional_zones.#", "2"},
                   {"additional_zones.0", "zo-vuruder1-b"},
                   {"additional_zones.1", "zo-vuruder1-c"},
                   {"master_auth.0.password", kPassword}};
  torvane_testing::LogCapture log(10);
  (void)platform::Setenv("VZ_LOG", "TRACE");
  auto migrated = resourceContainerClusterMigrateState(0, v0, {});
  (void)platform::Unsetenv("VZ_LOG");
  ASSERT_TRUE(migrated) << migrated.error().What();
  auto key = [](const char* zone) {
    return "additional_zones." + platform::vz::SetCodeText(platform::vz::HashString(zone));
  };
  platform::vz::FlatMap want = {{"id", "c1"},
                                {"name", "c1"},
                                {"additional_zones.#", "2"},
                                {key("zo-vuruder1-b"), "zo-vuruder1-b"},
                                {key("zo-vuruder1-c"), "zo-vuruder1-c"},
                                {"master_auth.0.password", kPassword}};
  EXPECT_EQ(migrated->attributes, want);
  EXPECT_EQ(migrated->id, "c1");
  EXPECT_TRUE(log.Has("[DEBUG] Attributes before migration: map[string]string{"));
  EXPECT_FALSE(log.Has(kPassword));

  struct Case {
    int version;
    platform::vz::FlatMap attributes;
    const char* want;
  } failures[] = {
      {0, {{"additional_zones.x", "zo-vuruder1-b"}},
       "migration error: found additional_zones key in unexpected format: additional_zones.x"},
      {0, {{"additional_zones.0.y", "zo-vuruder1-b"}},
       "migration error: found additional_zones key in unexpected format: additional_zones.0.y"},
      {3, {}, "Unexpected schema version: 3"},
  };
  for (const Case& c : failures) {
    platform::vz::InstanceState s = v0;
    s.attributes.insert(c.attributes.begin(), c.attributes.end());
    auto got = resourceContainerClusterMigrateState(c.version, s, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
  auto empty = resourceContainerClusterMigrateState(3, platform::vz::InstanceState{}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Empty());
}

}  // namespace
}  // namespace provider::clusters
