// The cluster's create, delete and resting wait against the fake container
// API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <memory>

#include "provider/clusters/container_cloud_test.h"
#include "provider/clusters/node_config.h"
#include "platform/vz/set.h"
#include "provider/clusters/resource_container_cluster.h"
#include "testing/log_capture.h"

namespace provider::clusters {
namespace {

using clustertest::ClusterPath;
using clustertest::ContainerCloudTest;
using clustertest::kLocation;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The full method ids serve twice: they pick the call a scripted handler answers, and they are
// what Calls() and Methods() report for the requests that went out.
constexpr char kCreate[] = "projects.locations.clusters.create";
constexpr char kGet[] = "projects.locations.clusters.get";
constexpr char kDelete[] = "projects.locations.clusters.delete";
constexpr char kFullName[] = "projects/p/locations/zo-vuruder1-a/clusters/c1";

// The update replaces whole top-level keys and merges nothing below them. An extra of
// {"initial_node_count", null} therefore leaves the key in place with a null over the default 1.
json CreateClusterConfig(json extra = json::object()) {
  json c = {{"name", "c1"}, {"location", kLocation}, {"initial_node_count", 1}};
  c.update(extra);
  return c;
}

// Zones in the order of the node_locations set.
json SetOrder(json zones) {
  // The provider sends node locations in its set's order, not in the order they were configured,
  // so expected lists go through the same normalisation before they are compared.
  return platform::vz::NormaliseSet(resourceContainerCluster()->schema.at("node_locations"), zones);
}

// Adds two scripted create answers to the shared fixture. A test that calls neither gets the fake
// cloud's own create, which succeeds.
class ClusterCreateTest : public ContainerCloudTest {
 protected:
  // The cluster member of the create request.
  json Sent() const { return BodyOf(kCreate)["cluster"]; }

  // Creates answer with an operation that is done at once with `message`
  // (empty: success); `store` keeps the cluster with that status.
  void CreateAnswers(std::string message, std::optional<std::string> store) {
    // Both values are captured by copy because the handler runs during a later Apply, after this
    // method has returned.
    cloud->Handle(kCreate, [message, store](const Recorded& r, FakeCloud& c) {
      json cl = json::parse(r.body)["cluster"];
      // Without a status nothing is stored, which plays a create that failed and left no cluster
      // behind.
      if (store) {
        cl["status"] = *store;
        c.Put(ClusterPath(cl["name"].get<std::string>()), cl);
      }
      json op = {{"name", "operation-7"}, {"status", "DONE"}};
      // A finished operation that carries a statusMessage is a failed one: "boom" here comes back
      // as the error of Apply.
      if (!message.empty()) op["statusMessage"] = message;
      return Answer::JSON(op);
    });
  }
  // Creates answer with the operation `op` still running, the cluster kept
  // as PROVISIONING.
  void CreateAnswersRunning(std::string op) {
    cloud->Handle(kCreate, [op](const Recorded& r, FakeCloud& c) {
      json cl = json::parse(r.body)["cluster"];
      cl["status"] = "PROVISIONING";
      // The key is fixed to c1 whatever name the request carries, so tests using this answer must
      // keep the default name.
      c.Put(ClusterPath("c1"), cl);
      return Answer::JSON({{"name", op}, {"status", "RUNNING"}});
    });
  }
};

// Each case applies one configuration and compares only the members it lists, so a member that is
// in neither list goes unchecked. The first case has the widest list and pins what an almost empty
// configuration sends, forced false switches and empty objects included.
TEST_F(ClusterCreateTest, TheRequestCarriesTheAssembledCluster) {
  json defaultNodeConfig = {{"oauthScopes", defaultOauthScopes()}};
  struct Case {
    const char* name;
    json config;
    json want;        // members of the sent cluster
    json wantAbsent;  // members it must not carry
  } cases[] = {
      {"no pools: the default node configuration",
       CreateClusterConfig(),
       {{"name", "c1"},
        {"initialNodeCount", 1},
        {"nodeConfig", defaultNodeConfig},
        {"legacyAbac", {{"enabled", false}}},
        {"binaryAuthorization", {{"enabled", false}}},
        {"shieldedNodes", {{"enabled", false}}},
        {"networkConfig", json::object()},
        {"ipAllocationPolicy", {{"useIpAliases", false}}},
        {"autoscaling", {{"enableNodeAutoprovisioning", false}}},
        {"masterAuthorizedNetworksConfig", json::object()},
        {"maintenancePolicy", {{"window", json::object()}}},
        {"network", "projects/p/global/networks/default"},
        {"loggingService", "logging.zentaraapis.com/kubernetes"}},
       {"nodePools", "locations", "defaultMaxPodsConstraint", "privateClusterConfig"}},
      {"pools without a node configuration",
       CreateClusterConfig({{"initial_node_count", nullptr},
                      {"node_pool", {{{"name", "a"}, {"initial_node_count", 2}}}}}),
       {{"nodePools", {{{"name", "a"}, {"initialNodeCount", 2}, {"config", defaultNodeConfig}}}}},
       {"nodeConfig"}},
      {"pools and a node configuration",
       CreateClusterConfig({{"node_pool", {{{"name", "a"}}}},
                      {"node_config", {{{"machine_type", "e2-small"}, {"oauth_scopes", json::array()}}}}}),
       {{"nodeConfig", {{"machineType", "e2-small"}}}},
       json::array()},
      {"a zonal cluster's own zone joins its node locations",
       CreateClusterConfig({{"node_locations", {"zo-vuruder1-b"}}}),
       {{"locations", SetOrder({"zo-vuruder1-a", "zo-vuruder1-b"})}},
       json::array()},
      {"a regional cluster's node locations as configured",
       CreateClusterConfig({{"location", "zo-vuruder1"}, {"node_locations", {"zo-vuruder1-c", "zo-vuruder1-b"}}}),
       {{"locations", SetOrder({"zo-vuruder1-c", "zo-vuruder1-b"})}},
       json::array()},
      {"versions that agree before the first dash",
       CreateClusterConfig({{"min_master_version", "1.16.8-x.3"}, {"node_version", "1.16.8-y.1"},
                      {"default_max_pods_per_node", 64}}),
       {{"initialClusterVersion", "1.16.8-x.3"}, {"defaultMaxPodsConstraint", {{"maxPodsPerNode", "64"}}}},
       json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent() and Calls(kCreate).at(0) must see this case's create only, so the requests of the
    // case before are dropped first.
    cloud->ClearRequests();
    auto applied = cluster->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().What();
    json sent = Sent();
    // Indexing the local copy with a missing key yields null, which differs from each wanted
    // value, so an absent member fails the comparison instead of ending the test.
    for (auto it = c.want.begin(); it != c.want.end(); ++it) EXPECT_EQ(sent[it.key()], *it) << it.key();
    for (const json& k : c.wantAbsent) EXPECT_FALSE(sent.contains(k.get<std::string>())) << k;
    // Taken from the case because one of them is regional: with zo-vuruder1 both the request path
    // and the ID must name the region, not the default zone.
    std::string location = c.config["location"].get<std::string>();
    EXPECT_EQ(Calls(kCreate).at(0).path, "/v1beta1/projects/p/locations/" + location + "/clusters");
    EXPECT_EQ(IdOf(*cluster), "projects/p/locations/" + location + "/clusters/c1");
    EXPECT_EQ(cluster->Attr("operation"), "");
    // The cases share one cluster object. Without the destroy the next Apply would find a tracked
    // cluster and not start with a create.
    ASSERT_TRUE(cluster->Destroy());
  }
}

// Three refusals: a node version without a master version, two versions that differ before the
// first dash (1.16.8 against 1.17.1), and a zonal cluster that lists its own zone. The accepted
// counterparts, such as 1.16.8-x.3 with 1.16.8-y.1, are cases of the test above.
TEST_F(ClusterCreateTest, RefusedVersionsAndLocationsSendNoRequest) {
  struct Case {
    json config;
    const char* want;
  } cases[] = {
      {CreateClusterConfig({{"node_version", "1.16.8"}}),
       "node_version and min_master_version must be set to equivalent values on create"},
      {CreateClusterConfig({{"node_version", "1.16.8-x.3"}, {"min_master_version", "1.17.1-x.3"}}),
       "node_version and min_master_version must be set to equivalent values on create"},
      {CreateClusterConfig({{"node_locations", {"zo-vuruder1-a", "zo-vuruder1-b"}}}),
       "when using a multi-zonal cluster, node_locations should not contain the original 'zone'"},
  };
  // No destroy is needed between these cases, since a refused configuration leaves no cluster
  // tracked.
  for (const Case& c : cases) {
    cloud->ClearRequests();
    auto applied = cluster->Apply(c.config);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().Message(), c.want);
    // The plan refuses them: nothing went out.
    EXPECT_THAT(Methods(), ElementsAre());
    EXPECT_FALSE(cluster->Exists());
  }
}

TEST_F(ClusterCreateTest, AStoppedProviderKeepsTheOperationForTheNextRead) {
  CreateAnswersRunning("operation-5");
  platform::vz::Provider* provider = &cluster->provider();
  // The provider is stopped from inside the poll, so the stop is certain to arrive while the
  // create is already waiting for its operation.
  cloud->Handle("projects.locations.operations.get", [provider](const Recorded&, FakeCloud&) {
    provider->Stop();
    return Answer::JSON({{"name", "operation-5"}, {"status", "RUNNING"}});
  });
  auto applied = cluster->Apply(CreateClusterConfig());
  // Being stopped is not a failure of the create: Apply succeeds, and the unfinished operation's
  // name stays in the state. After a create that ran to its end the same attribute is empty.
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(IdOf(*cluster), kFullName);
  EXPECT_EQ(cluster->Attr("operation"), "operation-5");
  // No clean-up, no read: the plan and the create read the live cluster's
  // maintenance policy, then the create.
  EXPECT_THAT(Methods(), ElementsAre(kGet, kGet, kCreate));
}

TEST_F(ClusterCreateTest, AFailedCreateIsCleanedUpAndForgottenOnlyWhenGone) {
  // The existence read fails with a server error and the clean-up fails:
  // the cluster stays tracked.
  CreateAnswers("boom", "ERROR");
  // This refusal reaches the clean-up after the failed create. The clean-up tries once, as the
  // count of one below shows, and does not go through the long retries of a destroy.
  cloud->Handle(kDelete, [](const Recorded&, FakeCloud&) { return Answer::Error(400, "busy", "failedPrecondition"); });
  auto failedGet = [](const Recorded&, FakeCloud&) { return Answer::Error(500, "backend error", "backendError"); };
  // The failing get also hits the reads of the live maintenance policy before the create. The
  // create still goes out, because expandMaintenancePolicy takes a failed read as no live policy.
  cloud->Handle(kGet, failedGet);
  auto applied = cluster->Apply(CreateClusterConfig());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "boom");
  EXPECT_EQ(IdOf(*cluster), kFullName);
  EXPECT_EQ(Calls(kDelete).size(), 1u);

  // Not found and nothing to clean up: forgotten, with the create's error.
  cluster->SetState(std::nullopt);
  // The first half stored the cluster with status ERROR. It has to go, or the existence read below
  // would find it.
  cloud->Remove(ClusterPath("c1"));
  CreateAnswers("boom", std::nullopt);
  // Replaces the failing get with a real lookup. Dropping the leading slash turns the request path
  // into the key the fake stores resources under.
  cloud->Handle(kGet, [](const Recorded& r, FakeCloud& c) {
    auto found = c.Resource(r.path.substr(1));
    return found ? Answer::JSON(*found) : Answer::Error(404, "Not found", "notFound");
  });
  // A delete that answers 404 counts as a finished clean-up, so the cluster may be forgotten; the
  // 400 of the first half did not allow that.
  cloud->Handle(kDelete, [](const Recorded&, FakeCloud&) { return Answer::Error(404, "Not found", "notFound"); });
  cloud->ClearRequests();
  torvane_testing::LogCapture log(10);
  (void)platform::Setenv("VZ_LOG", "DEBUG");
  applied = cluster->Apply(CreateClusterConfig());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "boom");
  EXPECT_FALSE(cluster->Exists());
  // Two reads of the maintenance policy, the create, the existence read, then the clean-up. The
  // delete is sent even though the read before it found nothing.
  EXPECT_THAT(Methods(), ElementsAre(kGet, kGet, kCreate, kGet, kDelete));
  EXPECT_TRUE(log.Has("[WARN] Cluster c1 was created in an error state and not found"));
  EXPECT_TRUE(log.Has("[WARN] Verified failed creation of cluster c1 was cleaned up"));
}

TEST_F(ClusterCreateTest, AWaitThatTimesOutKeepsTheClusterTrackedAndUntouched) {
  // The operation never ends; the create's time runs out on the test clock.
  CreateAnswersRunning("operation-9");
  cloud->Handle("projects.locations.operations.get", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"name", "operation-9"}, {"status", "RUNNING"}});
  });
  auto applied = cluster->Apply(CreateClusterConfig());
  ASSERT_FALSE(applied);
  // Running out of time does not prove that the create failed, as the operation may still finish
  // on the server. So the ID is kept and no delete is sent, unlike after an operation that ended
  // with an error.
  EXPECT_EQ(IdOf(*cluster), kFullName);
  EXPECT_TRUE(Calls(kDelete).empty());
  EXPECT_TRUE(cloud->Resource(ClusterPath("c1")));
}

TEST_F(ClusterCreateTest, ADegradedClusterFailsTheCreateButStays) {
  // The empty message makes the operation itself succeed. The error comes from the status the
  // cluster shows once the operation is over.
  CreateAnswers("", "DEGRADED");
  auto applied = cluster->Apply(CreateClusterConfig({{"description", "d"}}));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "Cluster c1 was created in the error state \"DEGRADED\"");
  EXPECT_EQ(IdOf(*cluster), kFullName);

  // A cluster that never rests fails with its last state when the time is
  // spent.
  cluster->SetState(std::nullopt);
  cloud->Remove(ClusterPath("c1"));
  // RECONCILING is neither running nor an error state, so the wait goes on until its time is
  // spent. The quoted message is empty because the stored cluster carries none.
  CreateAnswers("", "RECONCILING");
  applied = cluster->Apply(CreateClusterConfig());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "Cluster \"c1\" has state \"RECONCILING\" with message \"\"");
}

TEST_F(ClusterCreateTest, RemovingTheDefaultPoolDeletesItBeforeTheRead) {
  auto applied = cluster->Apply(CreateClusterConfig({{"remove_default_node_pool", true}}));
  ASSERT_TRUE(applied) << applied.error().What();
  // The pool's delete must come after the create and before the closing reads, so that the state
  // read back no longer holds the default pool.
  EXPECT_THAT(Methods(), ElementsAre(kGet, kGet, kCreate, "projects.locations.clusters.nodePools.delete", kGet, kGet));
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.delete").at(0).path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/default-pool");

  ASSERT_TRUE(cluster->Destroy());
  // A refused pool delete fails the Apply, but the cluster itself exists by then, so its ID must
  // survive the error.
  cloud->Script({.method = "projects.locations.clusters.nodePools.delete"}, Answer::Error(403, "denied", "forbidden"));
  applied = cluster->Apply(CreateClusterConfig({{"remove_default_node_pool", true}}));
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Message(), StartsWith("Error deleting default node pool: "));
  EXPECT_EQ(IdOf(*cluster), kFullName);
}

TEST_F(ClusterCreateTest, DeleteRetriesForThirtySecondsOrFifteenAttempts) {
  PutCluster("c1", {{"location", kLocation}});
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  // The delete fails while failures are left, then deletes.
  auto failures = std::make_shared<std::atomic<int>>(1000);
  // The handler counts down a shared counter that the test can reset between its parts. The
  // starting 1000 is far above the 7 and 15 calls of the first two parts, so neither of them
  // reaches the removal.
  cloud->Handle(kDelete, [failures](const Recorded& r, FakeCloud& c) {
    // fetch_sub returns the value before the subtraction. With 2 failures left the calls see 2, 1
    // and 0, so the third one deletes, which gives the count of 3 at the end.
    if (failures->fetch_sub(1) > 0) return Answer::Error(400, "Cluster is upgrading", "failedPrecondition");
    c.Remove(r.path.substr(1));
    return Answer::JSON(c.NewOperation("", json::object()));
  });
  platform::Status st = cluster->Destroy();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), StartsWith("Error deleting Cluster: "));
  EXPECT_THAT(st.error().Message(), HasSubstr("Cluster is upgrading"));
  // Here the time limit strikes first, after 7 calls and well under 15 attempts, and the error
  // carries the server's last answer. The attempt limit further down ends with a message of its
  // own.
  EXPECT_EQ(Calls(kDelete).size(), 7u);
  EXPECT_TRUE(cluster->Exists());

  // With no time passing only the attempt count ends the retries.
  clock.frozen = true;
  cloud->ClearRequests();
  st = cluster->Destroy();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error deleting Cluster: Error retrying to delete cluster c1");
  EXPECT_EQ(Calls(kDelete).size(), 15u);
  clock.frozen = false;

  // A call that succeeds at last goes on to the operation wait.
  *failures = 2;
  cloud->ClearRequests();
  ASSERT_TRUE(cluster->Destroy());
  EXPECT_EQ(Calls(kDelete).size(), 3u);
  EXPECT_FALSE(cluster->Exists());
  EXPECT_FALSE(cloud->Resource(ClusterPath("c1")));
}

TEST_F(ClusterCreateTest, AGoneClusterDeletesCleanly) {
  PutCluster("c1", {{"location", kLocation}});
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  // Removed behind the provider's back: the state still tracks the cluster, the server no longer
  // has it.
  cloud->Remove(ClusterPath("c1"));
  cloud->ClearRequests();
  ASSERT_TRUE(cluster->Destroy());
  EXPECT_FALSE(cluster->Exists());
  // The destroy reads before it deletes. A cluster that is not found ends it there with success,
  // and no delete goes out.
  EXPECT_THAT(Methods(), ElementsAre(kGet));

  // A cluster at rest in an error state is deleted like a running one.
  PutCluster("c1", {{"location", kLocation}, {"status", "ERROR"}});
  ASSERT_TRUE(cluster->Import("zo-vuruder1-a/c1"));
  ASSERT_TRUE(cluster->Destroy());
  EXPECT_FALSE(cloud->Resource(ClusterPath("c1")));
}

TEST_F(ClusterCreateTest, APoolCreateWaitsWhileTheClusterCreateHoldsTheLock) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> polling;
  std::atomic<bool> first{true};
  cloud->Handle("projects.locations.operations.get", [&, released](const Recorded&, FakeCloud&) {
    // The exchange lets just the first poll signal and block. Later polls, the pool's own
    // included, pass straight through; a second set_value on the same promise would throw.
    if (first.exchange(false)) {
      polling.set_value();
      released.wait();
    }
    return Answer::JSON({{"name", "x"}, {"status", "DONE"}});
  });
  auto clusterCreate = std::async(std::launch::async, [&] { return cluster->Apply(CreateClusterConfig()); });
  // Once a poll has arrived the cluster create is known to hold the lock. Starting the pool create
  // earlier could let it take the lock first.
  polling.get_future().wait();
  // The cluster create waits for its operation under the cluster's lock.
  auto poolCreate = std::async(std::launch::async, [&] {
    return pool->Apply({{"cluster", "c1"}, {"location", kLocation}, {"name", "np1"}, {"initial_node_count", 1}});
  });
  // These are expectations, not assertions, for a reason: leaving the test before the release
  // would block for good, as the future of std::async waits for its thread when it is destroyed.
  EXPECT_EQ(poolCreate.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(Calls("projects.locations.clusters.nodePools.create").empty());
  // Must come before the two get() calls, since the cluster create cannot finish until its first
  // poll is let go.
  release.set_value();
  auto created = clusterCreate.get();
  ASSERT_TRUE(created) << created.error().What();
  auto pooled = poolCreate.get();
  ASSERT_TRUE(pooled) << pooled.error().What();
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.create").size(), 1u);
}

// Two secrets take different ways in: the password comes from the configuration, the client key
// from the server's answer. Both must work in full in the request and the state while no captured
// line holds either.
TEST_F(ClusterCreateTest, SecretsReachNoLogLine) {
  const std::string password = "pw-0123456789-secret";
  const std::string clientKey = "client-key-0123456789";
  cloud->Handle(kCreate, [clientKey](const Recorded& r, FakeCloud& c) {
    json cl = json::parse(r.body)["cluster"];
    cl["status"] = "RUNNING";
    cl["masterAuth"]["clientKey"] = clientKey;
    cl["masterAuth"]["clientCertificate"] = "cert";
    c.Put(ClusterPath("c1"), cl);
    return Answer::JSON(c.NewOperation("", json::object()));
  });
  (void)platform::Setenv("VZ_LOG", "TRACE");
  torvane_testing::LogCapture log(10);
  auto applied = cluster->Apply(CreateClusterConfig({{"master_auth", {{{"username", "admin"}, {"password", password}}}}}));
  ASSERT_TRUE(applied) << applied.error().What();
  // The extra refresh reads the cluster once more, so the answer with the client key passes the
  // logging on the read path too.
  ASSERT_TRUE(cluster->Refresh());
  EXPECT_EQ(cluster->Attr("master_auth.0.client_key"), clientKey);
  EXPECT_EQ(BodyOf(kCreate)["cluster"]["masterAuth"]["password"], password);
  // Guards the loop below, which would pass on an empty log. The masterAuth check shows that the
  // block holding the secrets was logged and only its values withheld.
  ASSERT_GT(log.size(), 10u);
  EXPECT_TRUE(log.Has("masterAuth"));
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(clientKey), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace provider::clusters
