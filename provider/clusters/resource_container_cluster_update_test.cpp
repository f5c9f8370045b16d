// The cluster's update against the fake container API: what each changed
// field group sends, in which order, what a failure keeps, and the lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "platform/vz/set.h"
#include "provider/clusters/cluster_test_support.h"
#include "provider/clusters/container_cloud_test.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/mutexkv.h"
#include "testing/log_capture.h"

namespace provider::clusters {
namespace {

using clustertest::ClusterPath;
using clustertest::ContainerCloudTest;
using clustertest::kLocation;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The names under which the fake cloud records requests; they must match the method names the
// update sends, or the comparisons below find nothing.
constexpr char kClusterUpdateGet[] = "projects.locations.clusters.get";
constexpr char kUpdate[] = "projects.locations.clusters.update";
// Must equal the key the update builds for project p, this zone and cluster c1. With another text
// the lock test would hold an unrelated lock and the delete would not wait.
constexpr char kLockKey[] = "zentara-container-cluster/p/zo-vuruder1-a/c1";
constexpr char kPoolDelete[] = "projects.locations.clusters.nodePools.delete";
// Two zones besides the cluster's own, for the node location cases.
const std::string kZoneB = "zo-vuruder1-b";
const std::string kZoneC = "zo-vuruder1-c";

// A running zonal cluster with one pool named default-pool.
json StoredCluster(json extra = json::object()) {
  // The switches start turned on, so that a case can turn each of them off and show that the false
  // really reaches the cloud.
  json c = {{"location", kLocation},
            {"zone", kLocation},
            {"locations", {kLocation}},
            {"currentMasterVersion", "1.16.8-x.3"},
            {"currentNodeVersion", "1.16.8-x.3"},
            {"loggingService", "logging.zentaraapis.com/kubernetes"},
            {"monitoringService", "monitoring.zentaraapis.com/kubernetes"},
            {"networkConfig", {{"network", "projects/p/global/networks/default"}, {"enableIntraNodeVisibility", true}}},
            {"legacyAbac", {{"enabled", true}}},
            {"binaryAuthorization", {{"enabled", true}}},
            {"shieldedNodes", {{"enabled", true}}},
            {"podSecurityPolicyConfig", {{"enabled", true}}},
            {"verticalPodAutoscaling", {{"enabled", true}}},
            {"networkPolicy", {{"enabled", true}, {"provider", "CALICO"}}},
            {"workloadIdentityConfig", {{"identityNamespace", "p.svc.id.zentara.com"}}},
            {"masterAuth", {{"username", "admin"}, {"password", "pw-0123456789abcdef"}}},
            {"resourceLabels", {{"env", "dev"}}},
            {"labelFingerprint", "fp-1"},
            {"nodePools", {{{"name", "default-pool"}, {"initialNodeCount", 1}, {"version", "1.16.8-x.3"}}}}};
  // Members are replaced whole and not merged: passing {"nodePools": []} leaves a cluster without
  // pools. A case that writes {} passes a null value, which update() would reject, hence the test
  // for an object.
  if (extra.is_object()) c.update(extra);
  return c;
}

// The configuration that plans no change against StoredCluster().
json BaseConfig(json extra = json::object()) {
  // Each field set here repeats a value of StoredCluster(). A change to one of the two needs the
  // same change in the other, or Start() fails on a plan that is not empty.
  json c = {{"name", "c1"},
            {"location", kLocation},
            {"enable_binary_authorization", true},
            {"enable_shielded_nodes", true},
            {"enable_legacy_abac", true},
            {"enable_intranode_visibility", true},
            {"pod_security_policy_config", {{{"enabled", true}}}},
            {"vertical_pod_autoscaling", {{{"enabled", true}}}},
            {"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}},
            {"workload_identity_config", {{{"identity_namespace", "p.svc.id.zentara.com"}}}},
            {"master_auth", {{{"username", "admin"}, {"password", "pw-0123456789abcdef"}}}},
            {"resource_labels", {{"env", "dev"}}}};
  if (extra.is_object()) c.update(extra);
  // A null stands for a field the user removed. It is erased, because leaving it in would pass a
  // null value instead of a configuration without the field. erase() returns the next element, so
  // the loop must not step on again after it.
  for (auto it = c.begin(); it != c.end();)
    it = it->is_null() ? c.erase(it) : std::next(it);
  return c;
}

// Zones in the order of the node_locations set.
json UpdateSetOrder(json zones) {
  // Uses the same schema and normalising function as the update, since JSON arrays compare by
  // order and a hand-written list could differ from the sent one in order alone.
  return platform::vz::NormaliseSet(resourceContainerCluster()->schema.at("node_locations"), zones);
}

// The cluster update request holds its fields in an "update" member; the requests with methods of
// their own do not use this wrapper.
json Update(json members) { return {{"update", std::move(members)}}; }

// Runs the update through the provider against the fake cloud. A test calls Start() to get an
// imported cluster whose plan is empty, applies a configuration that differs in chosen fields, and
// then compares Sent() with the expected requests and Attr() with the state. Because the starting
// plan is empty, whatever is sent comes from the fields the test changed.
class ClusterUpdateTest : public ContainerCloudTest {
 protected:
  // Stores the cluster and imports it; the next requests are the update's.
  void Start(json stored = StoredCluster(), json config = BaseConfig()) {
    // The cluster has to be stored before the import reads it. The requests of the import are
    // cleared at the end, so they do not mix with those of the update.
    PutCluster("c1", std::move(stored));
    ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
    auto plan = cluster->Plan(config);
    ASSERT_TRUE(plan) << plan.error().What();
    // Guards the starting point: a difference already present here would add requests to each test
    // and make its expected list wrong. The message lists the keys that differ.
    ASSERT_TRUE(plan->Empty()) << ::testing::PrintToString(changedKeys(*plan));
    cloud->ClearRequests();
  }

  // The changing requests (method, body), reads and operation polls left out.
  std::vector<std::pair<std::string, json>> Sent() const {
    // Requests come back in the order they were recorded, so comparing the result checks the order
    // of the steps too. A request without a body gives a null value, which is why the pool delete
    // is expected with nullptr.
    std::vector<std::pair<std::string, json>> out;
    for (const Recorded& r : cloud->Requests())
      if (r.http_method != "GET") out.emplace_back(r.method, r.body.empty() ? json() : json::parse(r.body));
    return out;
  }
};

// Each case changes a few fields and expects the exact list of requests. The list follows the
// order of the update's steps and not that of the configuration: the case with five switches
// expects legacy ABAC fourth and pod security policy last.
TEST_F(ClusterUpdateTest, EachChangedGroupSendsItsRequest) {
  using Requests = std::vector<std::pair<std::string, json>>;
  const std::string setMasterAuth = "projects.locations.clusters.setMasterAuth";
  struct Case {
    const char* name;
    json stored;  // members over StoredCluster()
    json config;  // fields over BaseConfig(); null removes one
    // An empty list means that the change must not send anything, as with a minimum version below
    // the master's.
    Requests want;
    std::map<std::string, std::string> attrs;  // the state afterwards
  } cases[] = {
      {"node locations are added first, then removed",
       {{"locations", {kLocation, kZoneB, kZoneC}}},
       {{"node_locations", {kZoneB}}},
       {{kUpdate, Update({{"desiredLocations", UpdateSetOrder({kLocation, kZoneB, kZoneC})}})},
        {kUpdate, Update({{"desiredLocations", UpdateSetOrder({kLocation, kZoneB})}})}},
       {}},
      {"a new node location is one request with the cluster's zone",
       {},
       {{"node_locations", {kZoneB}}},
       {{kUpdate, Update({{"desiredLocations", UpdateSetOrder({kLocation, kZoneB})}})}},
       {}},
      {"a lower minimum master version sends nothing",
       {},
       {{"min_master_version", "1.16"}},
       {},
       {{"min_master_version", "1.16"}}},
      {"a higher one raises the master, a release is above its pre-release",
       {},
       {{"min_master_version", "1.16.8"}},
       {{kUpdate, Update({{"desiredMasterVersion", "1.16.8"}})}},
       {{"min_master_version", "1.16.8"}}},
      {"logging alone sends both services",
       {},
       {{"logging_service", "none"}},
       {{kUpdate, Update({{"desiredLoggingService", "none"},
                          {"desiredMonitoringService", "monitoring.zentaraapis.com/kubernetes"}})}},
       {}},
      {"switches turned off send false",
       {},
       {{"enable_binary_authorization", false},
        {"enable_shielded_nodes", false},
        {"enable_intranode_visibility", false},
        {"enable_legacy_abac", false},
        {"pod_security_policy_config", {{{"enabled", false}}}}},
       {{kUpdate, Update({{"desiredBinaryAuthorization", {{"enabled", false}}}})},
        {kUpdate, Update({{"desiredShieldedNodes", {{"enabled", false}}}})},
        {kUpdate, Update({{"desiredIntraNodeVisibilityConfig", {{"enabled", false}}}})},
        {"projects.locations.clusters.setLegacyAbac", {{"enabled", false}}},
        {kUpdate, Update({{"desiredPodSecurityPolicyConfig", {{"enabled", false}}}})}},
       {}},
      {"vertical pod autoscaling turned off and a disabled network policy send empty records",
       {},
       {{"vertical_pod_autoscaling", {{{"enabled", false}}}}, {"network_policy", {{{"enabled", false}}}}},
       {{"projects.locations.clusters.setNetworkPolicy", {{"networkPolicy", json::object()}}},
        {kUpdate, Update({{"desiredVerticalPodAutoscaling", json::object()}})}},
       {}},
      {"removed vertical pod autoscaling and pod security policy turn them off",
       {},
       {{"vertical_pod_autoscaling", nullptr}, {"pod_security_policy_config", nullptr}},
       {{kUpdate, Update({{"desiredVerticalPodAutoscaling", json::object()}})},
        {kUpdate, Update({{"desiredPodSecurityPolicyConfig", {{"enabled", false}}}})}},
       {}},
      {"changed master auth sends the block",
       {},
       {{"master_auth", {{{"username", "ops"}, {"password", "pw-0123456789abcdef"}}}}},
       {{setMasterAuth,
         {{"action", "SET_USERNAME"}, {"update",
          {{"username", "ops"}, {"password", "pw-0123456789abcdef"}, {"clientCertificateConfig", json::object()}}}}}},
       {}},
      {"removed workload identity sends an empty namespace",
       {},
       {{"workload_identity_config", nullptr}},
       {{kUpdate, Update({{"desiredWorkloadIdentityConfig", {{"identityNamespace", ""}}}})}},
       {}},
      {"labels go with the stored fingerprint",
       {},
       {{"resource_labels", {{"env", "prod"}, {"team", "a"}}}},
       {{"projects.locations.clusters.setResourceLabels",
         {{"resourceLabels", {{"env", "prod"}, {"team", "a"}}}, {"labelFingerprint", "fp-1"}}}},
       {}},
      {"the default pool's node version",
       {},
       {{"node_version", "1.17.2"}},
       {{kUpdate, Update({{"desiredNodePoolId", "default-pool"}, {"desiredNodeVersion", "1.17.2"}})}},
       {}},
      {"removing the default pool deletes it",
       {},
       {{"remove_default_node_pool", true}},
       {{kPoolDelete, nullptr}},
       {{"remove_default_node_pool", "true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case stores and imports the cluster afresh, so nothing applied by the case before
    // carries over.
    Start(StoredCluster(c.stored));
    auto applied = cluster->Apply(BaseConfig(c.config));
    ASSERT_TRUE(applied) << applied.error().What();
    // Whole lists are compared, so an additional request fails the case just as a missing one
    // does.
    EXPECT_EQ(Sent(), c.want);
    for (const auto& [key, want] : c.attrs) EXPECT_EQ(cluster->Attr(key), want) << key;
  }
  // The delete has no body that would name the pool, so its path is checked instead. The removal
  // is the last case, which makes its delete the latest one recorded.
  EXPECT_EQ(Calls(kPoolDelete).back().path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/default-pool");
}

// The block is computed, so a configuration without it plans no change; a
// plan that empties it (as an older state can) sets the user name back.
TEST_F(ClusterUpdateTest, AnEmptiedMasterAuthSetsTheUserNameAdmin) {
  Start(StoredCluster());
  // The diff is built by hand because a plan for a configuration without the block would contain
  // no change to apply.
  platform::vz::InstanceDiff diff;
  // Each stored attribute of the block is marked as removed. The count key is left out of the
  // loop, as it does not go away but changes from 1 to 0 below; that zero makes the update see no
  // block.
  for (const auto& [key, value] : cluster->State()->attributes)
    if (key.starts_with("master_auth.") && key != "master_auth.#")
      diff.attributes[key] = platform::vz::AttrDiff{.old_value = value, .new_value = "", .new_removed = true};
  diff.attributes["master_auth.#"] = platform::vz::AttrDiff{.old_value = "1", .new_value = "0"};
  // Applied directly on the provider with the imported state, which bypasses the planning step.
  platform::vz::ApplyResult r = cluster->provider().Apply(cluster->Info(), &*cluster->State(), diff);
  ASSERT_FALSE(r.error) << r.error->What();
  // The user name is the sole member of the update: no password and no certificate settings go
  // with it.
  EXPECT_EQ(Sent(), (std::vector<std::pair<std::string, json>>{
                        {"projects.locations.clusters.setMasterAuth",
                         {{"action", "SET_USERNAME"}, {"update", {{"username", "admin"}}}}}}));
}

// The new password goes to the cloud only: the request dumps and the
// step's log line leave it out.
TEST_F(ClusterUpdateTest, TheMasterPasswordStaysOutOfTheLog) {
  Start(StoredCluster());
  torvane_testing::LogCapture log(10);
  (void)platform::Setenv("VZ_LOG", "TRACE");
  // A text that occurs nowhere else in the test, so finding it in the log could only mean that the
  // new password was written there.
  const std::string password = "pw-new-5e7c9a1b3d";
  auto applied = cluster->Apply(BaseConfig({{"master_auth", {{{"username", "ops"}, {"password", password}}}}}));
  ASSERT_TRUE(applied) << applied.error().What();
  // Shows first that the password was really sent. Without this, a log without it would prove
  // nothing.
  EXPECT_EQ(BodyOf("projects.locations.clusters.setMasterAuth")["update"]["password"], password);
  EXPECT_TRUE(log.Has("[INFO] MIVO cluster projects/p/locations/zo-vuruder1-a/clusters/c1: master auth has been updated"));
  // The dump must be present as well, because a missing dump would also be free of the password.
  EXPECT_TRUE(log.Has("setMasterAuth"));  // the request was dumped
  EXPECT_FALSE(log.Has(password));
}

// The first apply turns the flag on and deletes the pool; the second turns it off again. This
// gives an update in which a field has changed but no step has anything to send.
TEST_F(ClusterUpdateTest, NoTestedChangeStillWaitsTwiceAndReads) {
  Start(StoredCluster());
  ASSERT_TRUE(cluster->Apply(BaseConfig({{"remove_default_node_pool", true}})));
  cloud->ClearRequests();
  // Set back to false: nothing to send.
  auto applied = cluster->Apply(BaseConfig({{"remove_default_node_pool", false}}));
  ASSERT_TRUE(applied) << applied.error().What();
  // The three reads are the resting wait at the start, the resting wait at the end and the final
  // read. A running cluster satisfies each wait with one request.
  EXPECT_THAT(Methods(), ElementsAre(kClusterUpdateGet, kClusterUpdateGet, kClusterUpdateGet));
  EXPECT_EQ(cluster->Attr("remove_default_node_pool"), "false");
}

TEST_F(ClusterUpdateTest, AGoneDefaultPoolIsNoFailure) {
  Start(StoredCluster());
  // The fake answers the delete itself with a 404, as if the pool had been removed by other means.
  cloud->Script({.method = kPoolDelete}, Answer::Error(404, "Not found: default-pool", "notFound"));
  torvane_testing::LogCapture log(4);
  (void)platform::Setenv("VZ_LOG", "DEBUG");
  // The labels change in a step before the removal, so this update both sends a normal request and
  // meets the missing pool.
  auto applied = cluster->Apply(BaseConfig({{"remove_default_node_pool", true}, {"resource_labels", {{"env", "x"}}}}));
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_TRUE(log.Has("[WARN] Container cluster \"projects/p/locations/zo-vuruder1-a/clusters/c1\" default node pool "
                      "already removed, no change"));
  // One attempt is enough: the 404 is accepted and the delete is not repeated.
  EXPECT_EQ(Calls(kPoolDelete).size(), 1u);

  // Any other failure ends the update.
  Start(StoredCluster());
  // A 403 says nothing about the pool being gone, so it must end the update with the prefixed
  // error.
  cloud->Script({.method = kPoolDelete}, Answer::Error(403, "denied", "forbidden"));
  applied = cluster->Apply(BaseConfig({{"remove_default_node_pool", true}}));
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Message(), ::testing::StartsWith("Error deleting default node pool: "));
  // The update returned while still in partial mode, so the new value of the flag was not stored
  // and the removal stays planned.
  EXPECT_NE(cluster->Attr("remove_default_node_pool"), "true");
}

// The test plays the part of another change to the cluster by holding its lock, and lets the
// update run in a second thread.
TEST_F(ClusterUpdateTest, TheDefaultPoolDeleteWaitsForTheClusterLock) {
  Start(StoredCluster());
  // A change of one of the cluster's pools holds the lock.
  core::mutexKV.Lock(kLockKey);
  // The async policy is needed: a deferred task would not start before get(), and wait_for would
  // report it as deferred instead of timed out.
  auto update = std::async(std::launch::async,
                           [&] { return cluster->Apply(BaseConfig({{"remove_default_node_pool", true}})); });
  // The update cannot finish while the lock is held, so the wait has to run its full 300
  // milliseconds.
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Reads may have been made by now, but the delete must not have been sent.
  EXPECT_TRUE(Calls(kPoolDelete).empty());
  // Has to come before get(), which would otherwise wait for an update that is itself waiting for
  // this lock.
  core::mutexKV.Unlock(kLockKey);
  auto applied = update.get();
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Calls(kPoolDelete).size(), 1u);
}

// Each case stops the update at one step and checks both sides of it: what came before was sent
// and is stored, and what came after was neither. In the first case binary authorization (step 4)
// is kept, the location check (step 8) fails without a request, and the logging change (step 10)
// is not reached.
TEST_F(ClusterUpdateTest, FailuresKeepTheGroupsAppliedBefore) {
  struct Case {
    const char* name;
    json stored;
    json config;
    // Prepares the fake for a refusal; nullptr is for cases where the update itself finds the
    // fault in the configuration.
    std::function<void(FakeCloud&)> script;
    std::string error;
    // Names without bodies, since this test is about where the update stops. A request that was
    // refused is listed too, because it was sent.
    std::vector<std::string> methods;           // changing requests sent
    std::map<std::string, std::string> attrs;  // the state afterwards
  } cases[] = {
      {"the cluster's own zone among the node locations",
       {},
       {{"enable_binary_authorization", false}, {"node_locations", {kLocation, kZoneB}}, {"logging_service", "none"}},
       nullptr,
       "for multi-zonal clusters, node_locations should not contain the primary 'zone'",
       {kUpdate},
       {{"enable_binary_authorization", "false"},
        {"node_locations.#", "0"},
        {"logging_service", "logging.zentaraapis.com/kubernetes"}}},
      {"a refused step keeps the earlier ones",
       {},
       {{"enable_shielded_nodes", false}, {"enable_legacy_abac", false}, {"resource_labels", {{"env", "prod"}}}},
       [](FakeCloud& c) {
         // Shielded nodes (step 5) have been applied when this refusal comes at step 9, so they
         // are stored as false. Legacy ABAC keeps true, and the labels of step 20 keep "dev"
         // because their request is not sent.
         c.Script({.method = "projects.locations.clusters.setLegacyAbac"}, Answer::Error(400, "no ABAC", "badRequest"));
       },
       "no ABAC",
       {kUpdate, "projects.locations.clusters.setLegacyAbac"},
       {{"enable_shielded_nodes", "false"}, {"enable_legacy_abac", "true"}, {"resource_labels.env", "dev"}}},
      {"an unparsable minimum master version",
       {},
       {{"enable_binary_authorization", false}, {"min_master_version", "latest"}},
       nullptr,
       "Malformed version: latest",
       {kUpdate},
       {{"enable_binary_authorization", "false"}, {"min_master_version", ""}}},
      {"a node version without a default pool",
       {{"nodePools", {{{"name", "np1"}, {"initialNodeCount", 1}}}}},
       {{"min_master_version", "1.17"}, {"node_version", "1.17.2"}},
       nullptr,
       "node_version was updated but default-pool was not found. To update the version for a non-default pool, use "
       "the version attribute on that pool.",
       {kUpdate},
       {{"min_master_version", "1.17"}, {"node_version", "1.16.8-x.3"}}},
      {"a node version without any pool",
       {{"nodePools", json::array()}},
       {{"node_version", "1.17.2"}},
       nullptr,
       "node_version was updated but default-pool was not found. To update the version for a non-default pool, use "
       "the version attribute on that pool.",
       {},
       {{"node_version", "1.16.8-x.3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(StoredCluster(c.stored));
    // Set up after Start(), so that the import and the first plan run against an undisturbed fake.
    if (c.script) c.script(*cloud);
    auto applied = cluster->Apply(BaseConfig(c.config));
    ASSERT_FALSE(applied);
    // Looks for a part of the message, as the cloud's own text may come with other words around
    // it.
    EXPECT_THAT(applied.error().Message(), HasSubstr(c.error));
    std::vector<std::string> methods;
    for (const auto& [m, body] : Sent()) methods.push_back(m);
    // In the case with pool np1 the master is raised to 1.17 at step 13 before the node version
    // fails at step 14, so one update is expected. The case without pools changes nothing before
    // step 14 and expects an empty list.
    EXPECT_EQ(methods, c.methods);
    for (const auto& [key, want] : c.attrs) EXPECT_EQ(cluster->Attr(key), want) << key;
  }
}

TEST_F(ClusterUpdateTest, TheMaintenancePolicyKeepsTheLiveExclusions) {
  // The exclusions are on the stored cluster and in neither configuration, so they can reach the
  // request body only through the live read.
  const json exclusions = {{"holidays", {{"startTime", "2024-12-20T00:00:00Z"}, {"endTime", "2025-01-02T00:00:00Z"}}}};
  // Matches the window of the stored policy, which keeps the plan in Start() empty.
  const json atThree = BaseConfig({{"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "03:00"}}}}}}}});
  Start(StoredCluster({{"maintenancePolicy",
                        {{"resourceVersion", "v7"},
                         {"window", {{"maintenanceExclusions", exclusions},
                                     {"dailyMaintenanceWindow", {{"startTime", "03:00"}}}}}}}}),
        atThree);
  // Shielded nodes are changed as well because their step comes before the policy's; the second
  // half uses them to show that an earlier group survives the failure.
  const json changed = BaseConfig({{"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "05:00"}}}}}}},
                                   {"enable_shielded_nodes", false}});
  ASSERT_TRUE(cluster->Apply(changed));
  // The start time is the new one, while the resource version and the exclusion are those of the
  // stored cluster.
  EXPECT_EQ(BodyOf("projects.locations.clusters.setMaintenancePolicy"),
            (json{{"maintenancePolicy",
                   {{"resourceVersion", "v7"},
                    {"window", {{"maintenanceExclusions", exclusions},
                                {"dailyMaintenanceWindow", {{"startTime", "05:00"}}}}}}}}));

  // When the live read fails the policy is not sent: it would drop the
  // exclusions. The groups before it stay applied.
  Start(StoredCluster({{"maintenancePolicy",
                        {{"resourceVersion", "v7"},
                         {"window", {{"maintenanceExclusions", exclusions},
                                     {"dailyMaintenanceWindow", {{"startTime", "03:00"}}}}}}}}),
        atThree);
  // Shared ownership keeps the counter alive as long as the handler that copied the pointer.
  auto gets = std::make_shared<std::atomic<int>>(0);
  // Installed after Start(), so the count begins with the update's own reads. fetch_add returns
  // the value before the addition: the first read gets 0 and passes, the second gets 1 and is
  // refused. The shielded nodes step does not shift the count, since it waits for its operation
  // and does not read the cluster.
  cloud->Handle(kClusterUpdateGet, [gets](const Recorded& r, FakeCloud& c) {
    // The resting wait's read passes, the live read fails.
    if (gets->fetch_add(1) >= 1) return Answer::Error(403, "read denied", "forbidden");
    // The path begins with a slash that the fake's resource names do not have, so it is cut off.
    return Answer::JSON(*c.Resource(r.path.substr(1)));
  });
  auto failed = cluster->Apply(changed);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              ::testing::StartsWith("error reading the maintenance policy of MIVO cluster c1: "));
  // The failure comes before the request is built, so no policy goes out at all.
  EXPECT_TRUE(Calls("projects.locations.clusters.setMaintenancePolicy").empty());
  // The group before the failed one is stored, and the window below keeps its old start time, so
  // the next plan offers that change again.
  EXPECT_EQ(cluster->Attr("enable_shielded_nodes"), "false");
  EXPECT_EQ(cluster->Attr("maintenance_policy.0.daily_maintenance_window.0.start_time"), "03:00");
}

// Two listed pools are passed to the pool routine and one of them differs. The minimum master
// version changes too, to show that pools come before the master.
TEST_F(ClusterUpdateTest, ListedPoolsChangeThroughThePoolRoutine) {
  Start(StoredCluster({{"nodePools",
                        {{{"name", "default-pool"}, {"initialNodeCount", 1}, {"version", "1.16.8-x.3"}},
                         {{"name", "np2"}, {"initialNodeCount", 1}, {"version", "1.16.8-x.3"}}}}}));
  PutPool("c1", "np2", {{"initialNodeCount", 1}});
  // The second pool's version changes in place, before the master's.
  const json pools = {{{"name", "default-pool"}, {"initial_node_count", 1}},
                      {{"name", "np2"}, {"initial_node_count", 1}, {"version", "1.17.2"}}};
  auto applied = cluster->Apply(BaseConfig({{"node_pool", pools}, {"min_master_version", "1.17"}}));
  ASSERT_TRUE(applied) << applied.error().What();
  std::vector<std::string> methods;
  for (const auto& [m, body] : Sent()) methods.push_back(m);
  // One pool request, although both pools were handled: default-pool has no difference and sends
  // nothing. The master's update follows as step 13.
  EXPECT_THAT(methods, ElementsAre("projects.locations.clusters.nodePools.update", kUpdate));
  // The body names np2 and the new node version, with no other pool settings.
  EXPECT_EQ(BodyOf("projects.locations.clusters.nodePools.update"),
            (json{{"nodePoolId", "np2"}, {"nodeVersion", "1.17.2"}}));
  // The path must end in np2, the second entry; a wrong index prefix would address the other pool.
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.update").at(0).path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np2");
}

}  // namespace
}  // namespace provider::clusters
