/*
 * Runs cluster configurations through the expand functions and compares the records they build, in
 * JSON wire form, with the expected ones. The table cases plan a create, hand the resulting
 * resource data to a builder and compare, with null JSON standing for no record. Values that a
 * plan would not carry go to the builders directly. The maintenance policy tests add a fake cloud,
 * because that builder also reads the live cluster. Their fixture keeps the cloud, the harness and
 * the provider config together for one test, and a live cluster shows in the result only if it is
 * put into the cloud before the policy is expanded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "provider/clusters/cluster_test_support.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"

namespace provider::clusters {
namespace {

using nlohmann::json;
using platform::vz::ResourceData;
using torvane_testing::fakecloud::Answer;

// Gives the smallest configuration the tests plan, a name and a location, with the blocks of a
// case laid over it. The name c1 and the zone also form the path under which PutLiveCluster stores
// its record, so changing them here means changing them there.
json ExpandClusterConfig(json extra = json::object()) {
  json c = {{"name", "c1"}, {"location", "zo-vuruder1-a"}};
  // The update is shallow: a key in extra replaces the whole value of the same top-level key, and
  // nested blocks are not merged. A case therefore has to spell out its block in full.
  c.update(extra);
  return c;
}

// An empty optional becomes null JSON, which differs from the empty object that a record with no
// fields set gives. The cases rely on that difference to tell "no record" from "an empty record is
// sent".
template <class T>
json wire(const std::optional<T>& record) {
  return record ? platform::rest::ToWire(*record) : json();
}
// Takes a result that is the record itself. An optional would match this template too, but the
// overload above is more specialised and wins, so an empty optional still ends as null.
template <class T>
json wire(const T& record) {
  return platform::rest::ToWire(record);
}

using Builder = std::function<json(const ResourceData& d)>;

// Adapts an expand function that needs just the value of one block to the Builder signature, by
// fetching that block from the resource data first. The key and the function are moved into the
// closure, so the returned builder owns both and can be copied into the case table.
Builder block(std::string key, std::function<json(const Value&)> f) {
  return [key = std::move(key), f = std::move(f)](const ResourceData& d) { return f(d.Get(key)); };
}

// Each case goes through a real plan before its builder runs, so the expected records include what
// planning fills in as well as what the builder adds. For example, autoscaling that is merely
// switched off still yields the profile BALANCED, which its configuration never names.
TEST(ClusterBuilders, RecordsOfTheConfiguredBlocks) {
  const Builder addons = block("addons_config", [](const Value& v) { return wire(expandClusterAddonsConfig(v)); });
  // Written out rather than made with block(), because this expand function takes the whole
  // resource data beside its own block.
  const Builder autoscaling = [](const ResourceData& d) {
    return wire(expandClusterAutoscaling(d.Get("cluster_autoscaling"), d));
  };
  const Builder masterAuth = block("master_auth", [](const Value& v) { return wire(expandMasterAuth(v)); });
  const Builder networks = block("master_authorized_networks_config",
                                 [](const Value& v) { return wire(expandMasterAuthorizedNetworksConfig(v)); });
  const Builder usage = block("resource_usage_export_config",
                              [](const Value& v) { return wire(expandResourceUsageExportConfig(v)); });
  const Builder networkPolicy = block("network_policy", [](const Value& v) { return wire(expandNetworkPolicy(v)); });
  const Builder ipAllocation = block("ip_allocation_policy", [](const Value& v) { return wire(expandIPAllocationPolicy(v)); });
  const Builder podSecurity =
      block("pod_security_policy_config", [](const Value& v) { return wire(expandPodSecurityPolicyConfig(v)); });
  const Builder channel = block("release_channel", [](const Value& v) { return wire(expandReleaseChannel(v)); });
  const Builder groups =
      block("authenticator_groups_config", [](const Value& v) { return wire(expandAuthenticatorGroupsConfig(v)); });
  const Builder privateCluster =
      block("private_cluster_config", [](const Value& v) { return wire(expandPrivateClusterConfig(v)); });
  const Builder vertical =
      block("vertical_pod_autoscaling", [](const Value& v) { return wire(expandVerticalPodAutoscaling(v)); });
  const Builder encryption = block("database_encryption", [](const Value& v) { return wire(expandDatabaseEncryption(v)); });
  const Builder identity =
      block("workload_identity_config", [](const Value& v) { return wire(expandWorkloadIdentityConfig(v)); });

  // One row of the table: the configuration to plan, the builder to run on the planned data and
  // the JSON it must give.
  struct Case {
    // Shown in the failure trace, so it should tell the row apart from its neighbours.
    const char* name;
    // Nested blocks are lists of objects, hence the triple braces: the outer pair is the list, the
    // middle one the object and the inner one a key with its value.
    json config;
    Builder build;
    json want;  // null: no record
  };
  // Absent, empty and switched-off blocks have separate rows because the results differ by block.
  // An absent ip_allocation_policy gives useIpAliases false and an empty one gives true, while
  // absent add-ons give no record at all. Network policy and vertical autoscaling that are off
  // give an empty record, yet pod security that is off keeps its false flag. Limits travel as
  // text: a memory limit of 4 to 64 becomes "4" and "64", and the cpu limit without a minimum
  // sends only the maximum "8".
  const Case cases[] = {
      {"add-ons: a disabled cache only",
       ExpandClusterConfig({{"addons_config", {{{"dns_cache_config", {{{"enabled", false}}}}}}}}), addons,
       {{"dnsCacheConfig", {{"enabled", false}}}}},
      {"add-ons: all of them",
       ExpandClusterConfig({{"addons_config",
                       {{{"http_load_balancing", {{{"disabled", false}}}},
                         {"horizontal_pod_autoscaling", {{{"disabled", true}}}},
                         {"network_policy_config", {{{"disabled", false}}}},
                         {"istio_config", {{{"disabled", false}, {"auth", "AUTH_MUTUAL_TLS"}}}},
                         {"tessary_config", {{{"disabled", true}}}},
                         {"kesh_persistent_disk_csi_driver_config", {{{"enabled", true}}}}}}}}),
       addons,
       {{"httpLoadBalancing", {{"disabled", false}}},
        {"horizontalPodAutoscaling", {{"disabled", true}}},
        {"networkPolicyConfig", {{"disabled", false}}},
        {"istioConfig", {{"disabled", false}, {"auth", "AUTH_MUTUAL_TLS"}}},
        {"tessaryConfig", {{"disabled", true}}},
        {"keshPersistentDiskCsiDriverConfig", {{"enabled", true}}}}},
      {"add-ons: none configured", ExpandClusterConfig(), addons, nullptr},
      {"autoscaling: absent sends auto-provisioning off", ExpandClusterConfig(), autoscaling,
       {{"enableNodeAutoprovisioning", false}}},
      {"autoscaling: off leaves the switch out", ExpandClusterConfig({{"cluster_autoscaling", {{{"enabled", false}}}}}),
       autoscaling, {{"autoscalingProfile", "BALANCED"}, {"autoprovisioningNodePoolDefaults", json::object()}}},
      {"autoscaling: limits in order as decimal text",
       ExpandClusterConfig({{"cluster_autoscaling",
                       {{{"enabled", true},
                         {"autoscaling_profile", "OPTIMIZE_UTILIZATION"},
                         {"resource_limits",
                          {{{"resource_type", "memory"}, {"minimum", 4}, {"maximum", 64}},
                           {{"resource_type", "cpu"}, {"maximum", 8}}}},
                         {"auto_provisioning_defaults", {{{"oauth_scopes", {"compute-ro"}}}}}}}}}),
       autoscaling,
       {{"enableNodeAutoprovisioning", true},
        {"autoscalingProfile", "OPTIMIZE_UTILIZATION"},
        {"resourceLimits",
         {{{"resourceType", "memory"}, {"minimum", "4"}, {"maximum", "64"}}, {{"resourceType", "cpu"}, {"maximum", "8"}}}},
        {"autoprovisioningNodePoolDefaults", {{"oauthScopes", {"compute-ro"}}, {"serviceAccount", "default"}}}}},
      {"master auth", ExpandClusterConfig({{"master_auth",
                                      {{{"username", "admin"},
                                        {"password", "s3cret-pw"},
                                        {"client_certificate_config", {{{"issue_client_certificate", false}}}}}}}}),
       masterAuth, {{"username", "admin"}, {"password", "s3cret-pw"}, {"clientCertificateConfig", json::object()}}},
      {"master auth: none configured", ExpandClusterConfig(), masterAuth, nullptr},
      {"authorized networks: absent", ExpandClusterConfig(), networks, json::object()},
      {"authorized networks: no blocks", ExpandClusterConfig({{"master_authorized_networks_config", {json::object()}}}),
       networks, {{"enabled", true}}},
      {"authorized networks: a block",
       ExpandClusterConfig({{"master_authorized_networks_config",
                       {{{"cidr_blocks", {{{"cidr_block", "10.0.0.0/8"}, {"display_name", "office"}}}}}}}}),
       networks, {{"enabled", true}, {"cidrBlocks", {{{"cidrBlock", "10.0.0.0/8"}, {"displayName", "office"}}}}}},
      {"usage export: absent", ExpandClusterConfig(), usage, json::object()},
      {"usage export: both meterings off",
       ExpandClusterConfig({{"resource_usage_export_config",
                       {{{"enable_network_egress_metering", false},
                         {"enable_resource_consumption_metering", false},
                         {"stavrum_destination", {{{"dataset_id", "usage"}}}}}}}}),
       usage,
       {{"enableNetworkEgressMetering", false},
        {"consumptionMeteringConfig", {{"enabled", false}}},
        {"stavrumDestination", {{"datasetId", "usage"}}}}},
      {"usage export: consumption on by default",
       ExpandClusterConfig({{"resource_usage_export_config", {{{"stavrum_destination", {{{"dataset_id", "usage"}}}}}}}}),
       usage,
       {{"enableNetworkEgressMetering", false},
        {"consumptionMeteringConfig", {{"enabled", true}}},
        {"stavrumDestination", {{"datasetId", "usage"}}}}},
      {"network policy: off sends an empty record",
       ExpandClusterConfig({{"network_policy", {{{"enabled", false}, {"provider", "CALICO"}}}}}), networkPolicy,
       json::object()},
      {"network policy: on", ExpandClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}}}),
       networkPolicy, {{"enabled", true}, {"provider", "CALICO"}}},
      {"network policy: none configured", ExpandClusterConfig(), networkPolicy, nullptr},
      {"ip allocation: absent", ExpandClusterConfig(), ipAllocation, {{"useIpAliases", false}}},
      {"ip allocation: empty block", ExpandClusterConfig({{"ip_allocation_policy", {json::object()}}}), ipAllocation,
       {{"useIpAliases", true}}},
      {"ip allocation: ranges",
       ExpandClusterConfig({{"ip_allocation_policy",
                       {{{"cluster_secondary_range_name", "pods"}, {"services_secondary_range_name", "services"}}}}}),
       ipAllocation,
       {{"useIpAliases", true}, {"clusterSecondaryRangeName", "pods"}, {"servicesSecondaryRangeName", "services"}}},
      {"ip allocation: sizes",
       ExpandClusterConfig({{"ip_allocation_policy", {{{"cluster_ipv4_cidr_block", "/14"}, {"services_ipv4_cidr_block", "/20"}}}}}),
       ipAllocation, {{"useIpAliases", true}, {"clusterIpv4CidrBlock", "/14"}, {"servicesIpv4CidrBlock", "/20"}}},
      {"pod security off", ExpandClusterConfig({{"pod_security_policy_config", {{{"enabled", false}}}}}), podSecurity,
       {{"enabled", false}}},
      {"pod security: none configured", ExpandClusterConfig(), podSecurity, nullptr},
      {"release channel", ExpandClusterConfig({{"release_channel", {{{"channel", "RAPID"}}}}}), channel, {{"channel", "RAPID"}}},
      {"release channel: none configured", ExpandClusterConfig(), channel, nullptr},
      {"authenticator groups",
       ExpandClusterConfig({{"authenticator_groups_config", {{{"security_group", "mivo-security-groups@example.com"}}}}}),
       groups, {{"enabled", true}, {"securityGroup", "mivo-security-groups@example.com"}}},
      {"private cluster: private nodes",
       ExpandClusterConfig({{"private_cluster_config",
                       {{{"enable_private_endpoint", true},
                         {"enable_private_nodes", true},
                         {"master_ipv4_cidr_block", "172.16.0.16/28"}}}}}),
       privateCluster,
       {{"enablePrivateEndpoint", true}, {"enablePrivateNodes", true}, {"masterIpv4CidrBlock", "172.16.0.16/28"}}},
      {"vertical autoscaling off", ExpandClusterConfig({{"vertical_pod_autoscaling", {{{"enabled", false}}}}}), vertical,
       json::object()},
      {"vertical autoscaling on", ExpandClusterConfig({{"vertical_pod_autoscaling", {{{"enabled", true}}}}}), vertical,
       {{"enabled", true}}},
      {"database encryption",
       ExpandClusterConfig({{"database_encryption", {{{"state", "ENCRYPTED"}, {"key_name", "projects/p/keys/k"}}}}}),
       encryption, {{"state", "ENCRYPTED"}, {"keyName", "projects/p/keys/k"}}},
      {"workload identity", ExpandClusterConfig({{"workload_identity_config", {{{"identity_namespace", "p.svc.id.zentara.com"}}}}}),
       identity, {{"identityNamespace", "p.svc.id.zentara.com"}}},
      {"workload identity: none configured", ExpandClusterConfig(), identity, nullptr},
  };
  // One resource serves all the rows; every row plans its own create against it.
  auto r = resourceContainerCluster();
  for (const Case& c : cases) {
    // Adds the row's name to any failure reported in this pass of the loop; without it a mismatch
    // would show only the two JSON values.
    SCOPED_TRACE(c.name);
    auto d = plannedCreate(*r, c.config);
    // A configuration that does not plan ends the whole test here, since there would be no data to
    // build from. A mere mismatch below is recorded and the loop goes on to the next row.
    ASSERT_TRUE(d) << d.error().What();
    // Compares whole records, so an unexpected extra field fails just as a missing one does. The
    // order of object keys does not matter, but the order of list elements does, as the two
    // resource limits show.
    EXPECT_EQ(c.build(*d), c.want);
  }
}

// Calls the builders with hand-made values instead of planned data. For the private cluster block,
// the false flags and the empty address range must all appear in the record rather than being
// dropped as unset.
TEST(ClusterBuilders, RecordsOfBlocksThePlanLeavesOut) {
  // A private cluster block with both flags off plans as no block, so the
  // builder sees one only where the state holds it (as the read stores it).
  EXPECT_EQ(wire(expandPrivateClusterConfig(
                json::array({{{"enable_private_endpoint", false}, {"enable_private_nodes", false}}}))),
            (json{{"enablePrivateEndpoint", false}, {"enablePrivateNodes", false}, {"masterIpv4CidrBlock", ""}}));
  // An empty list means the block is absent, and the result is no record rather than one with
  // false flags.
  EXPECT_EQ(wire(expandPrivateClusterConfig(json::array())), json());
  // The count goes out as decimal text, so 110 becomes "110"; a null value gives no constraint
  // record.
  EXPECT_EQ(wire(expandDefaultMaxPodsConstraint(Value(110))), (json{{"maxPodsPerNode", "110"}}));
  EXPECT_EQ(wire(expandDefaultMaxPodsConstraint(Value())), json());
}

// The maintenance policy carries what the live cluster holds.
class MaintenancePolicyTest : public ::testing::Test {
 protected:
  // Starts a fake cloud that serves the container API, then builds a harness whose custom endpoint
  // points at it. A failed ASSERT here also keeps the test body from running, so the tests can use
  // the members without checking them.
  void SetUp() override {
    std::optional<core::TestCloud> c =
        core::StartTestCloud({.services = {&core::api::ContainerV1beta1::Service()}}, &clock);
    ASSERT_TRUE(c);
    // Only the fake is moved into the fixture, where it lives on for the test body. The transport
    // stays in the local result and is still needed for the harness below.
    cloud = std::move(c->fake);
    harness = clusterHarness({{"access_token", "t"},
                              {"project", "p"},
                              {"container_beta_custom_endpoint", cloud->URL() + "v1beta1/"}},
                             core::LoadEnv{.baseTransport = c->transport, .clock = &clock});
    ASSERT_TRUE(harness);
    // A plain pointer that the fixture does not own. It comes from the harness's provider, so it
    // must not be used after the harness is gone.
    config = platform::vz::MetaAs<core::Config>(harness->provider().meta());
    ASSERT_NE(config, nullptr);
  }

  // Plans a create and expands its maintenance policy with the fixture's config, which makes the
  // builder ask the fake cloud for the live cluster. ASSERT cannot be used in a function that
  // returns a value, so a failed plan is recorded with EXPECT and null is returned.
  json Expanded(const json& clusterConfig) {
    auto d = plannedCreate(harness->resource(), clusterConfig);
    EXPECT_TRUE(d) << d.error().What();
    if (!d) return nullptr;
    return wire(expandMaintenancePolicy(*d, *config));
  }

  // Stores a running cluster whose policy has a version, a daily window at 01:00 and one
  // exclusion. The window is there to be left behind: the tests expect the version and the
  // exclusion in the expanded policy, but not the 01:00 start or its duration.
  void PutLiveCluster() {
    // The path has to match the project p of SetUp and the location and name of
    // ExpandClusterConfig, or the builder's read would not find the record.
    cloud->Put("v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1",
               {{"name", "c1"},
                {"status", "RUNNING"},
                {"maintenancePolicy",
                 {{"resourceVersion", "7f3a"},
                  {"window",
                   {{"dailyMaintenanceWindow", {{"startTime", "01:00"}, {"duration", "PT4H0M0S"}}},
                    {"maintenanceExclusions",
                     {{"holidays", {{"startTime", "2020-12-24T00:00:00Z"}, {"endTime", "2020-12-27T00:00:00Z"}}}}}}}}}});
  }

  // The harness and the cloud are both set up with the address of this clock. Members are
  // destroyed in reverse order, so declaring the clock first, then the cloud and then the harness
  // keeps each alive for as long as the ones below may use it.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  // Optional because it can be built only once the cloud's address is known.
  std::optional<platform::vz::Harness> harness;
  core::Config* config = nullptr;
};

// Repeats the exclusions that PutLiveCluster stores; the two have to be changed together.
const json kExclusions = {{"holidays", {{"startTime", "2020-12-24T00:00:00Z"}, {"endTime", "2020-12-27T00:00:00Z"}}}};

// With nothing in the cloud, the policy still carries a window: an empty one if none is
// configured, or just the configured start time. Neither has a version or exclusions, as there is
// no live policy to take them from.
TEST_F(MaintenancePolicyTest, CreateWithoutLiveClusterSendsAnEmptyWindow) {
  EXPECT_EQ(Expanded(ExpandClusterConfig()), (json{{"window", json::object()}}));
  // Taken before the second expansion, which would add its own request. The single entry shows
  // that planning sends nothing and that the builder reads the cluster once.
  std::vector<torvane_testing::fakecloud::Recorded> calls = cloud->Requests();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "projects.locations.clusters.get");
  EXPECT_EQ(calls[0].path, "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1");

  EXPECT_EQ(Expanded(ExpandClusterConfig({{"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "03:00"}}}}}}}})),
            (json{{"window", {{"dailyMaintenanceWindow", {{"startTime", "03:00"}}}}}}));
}

// Checks that the builder merges two sources: the window comes from the configuration, the version
// and the exclusions from the live record.
TEST_F(MaintenancePolicyTest, LiveVersionAndExclusionsGoBackUnchanged) {
  PutLiveCluster();
  struct Case {
    const char* name;
    json config;
    json want;
  };
  // The live 01:00 window appears in none of the expected records. Without a configured policy it
  // is dropped while the version 7f3a and the holidays stay, and a configured daily window at
  // 03:00 takes its place. In the recurring row the start and end times move into an inner window
  // object, with the recurrence beside it.
  const Case cases[] = {
      {"no policy configured", ExpandClusterConfig(),
       {{"resourceVersion", "7f3a"}, {"window", {{"maintenanceExclusions", kExclusions}}}}},
      {"daily window",
       ExpandClusterConfig({{"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "03:00"}}}}}}}}),
       {{"resourceVersion", "7f3a"},
        {"window", {{"maintenanceExclusions", kExclusions}, {"dailyMaintenanceWindow", {{"startTime", "03:00"}}}}}}},
      {"recurring window",
       ExpandClusterConfig({{"maintenance_policy",
                       {{{"recurring_window",
                          {{{"start_time", "2020-01-01T09:00:00Z"},
                            {"end_time", "2020-01-01T17:00:00Z"},
                            {"recurrence", "FREQ=WEEKLY;BYDAY=SA,SU"}}}}}}}}),
       {{"resourceVersion", "7f3a"},
        {"window",
         {{"maintenanceExclusions", kExclusions},
          {"recurringWindow",
           {{"window", {{"startTime", "2020-01-01T09:00:00Z"}, {"endTime", "2020-01-01T17:00:00Z"}}},
            {"recurrence", "FREQ=WEEKLY;BYDAY=SA,SU"}}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expanded(c.config), c.want);
  }
}

// The cluster is stored first, so the empty window can come only from the refused read and not
// from a missing cluster. The expansion itself does not fail; it gives the same record as a create
// with no live cluster.
TEST_F(MaintenancePolicyTest, FailedLiveReadMeansNoLiveCluster) {
  PutLiveCluster();
  // Makes the get call answer with a 403 although the record exists.
  cloud->Script({.method = "projects.locations.clusters.get"},
                Answer::Error(403, "The caller does not have permission", "forbidden"));
  EXPECT_EQ(Expanded(ExpandClusterConfig()), (json{{"window", json::object()}}));
}

TEST_F(MaintenancePolicyTest, APolicyWithoutAWindowIsNone) {
  // Validation refuses such a block; the builder sends no policy for it.
  PutLiveCluster();
  // The list holds one empty object: the policy block is present but names no window. That differs
  // from leaving the block out, which gives a record with an empty window.
  json value = ExpandClusterConfig({{"maintenance_policy", {json::object()}}});
  // Builds the resource data straight from the value and the schema, without the planning step
  // that the other tests use.
  ResourceData d = ResourceData::FromValue(&harness->resource().schema, value, &harness->resource());
  EXPECT_EQ(wire(expandMaintenancePolicy(d, *config)), json());
}

}  // namespace
}  // namespace provider::clusters
