/*
 * Runs the node-pool resource against a fake cloud and checks the record it builds, the requests
 * it sends and the state it keeps. The builder tests plan a configuration and compare the JSON
 * record, with no cloud behind them. The fixture's tests put clusters, pools and instance group
 * managers into the cloud, drive a harness through import, plan, apply, refresh and destroy, and
 * then read the recorded requests and the state's attributes. Stored objects, scripted answers,
 * the request log and the harness state last for a whole test, so later sections of a test build
 * on earlier ones and their order matters.
 */
#include "provider/clusters/resource_container_node_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/rest/record.h"
#include "provider/clusters/cluster_test_support.h"
#include "provider/clusters/container_cloud_test.h"
#include "provider/core/mutexkv.h"

namespace provider::clusters {
namespace {

using clustertest::ContainerCloudTest;
using clustertest::kLocation;
using clustertest::kNodePool;
using clustertest::ManagerLink;
using clustertest::PoolPath;
using nlohmann::json;
using ::testing::ElementsAre;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The entries of extra replace top-level keys whole; nested objects are not merged. A null stays
// in the object as a null, which the tests use to leave a field unset: PoolConfig({{"name",
// nullptr}}) describes a pool without a name.
json PoolConfig(json extra = json::object()) {
  json c = {{"cluster", "c1"}, {"location", kLocation}, {"name", "np1"}, {"initial_node_count", 2}};
  c.update(extra);
  return c;
}

// The record a create of the configuration sends.
platform::Result<json> Built(const json& config, std::string_view prefix = "") {
  // Both resource types are built on the first call and reused. The empty prefix plans against the
  // node-pool schema, any other prefix against the cluster schema, where the pools are entries of
  // node_pool.
  static const auto pool = resourceContainerNodePool();
  static const auto cluster = resourceContainerCluster();
  TV_TRY(ResourceData d, plannedCreate(prefix.empty() ? *pool : *cluster, config));
  TV_TRY(NodePool np, expandNodePool(d, prefix));
  // The record is compared in its JSON form, so the cases spell wire names such as
  // initialNodeCount, and an absent member differs from one written as 0.
  return platform::rest::ToWire(np);
}

TEST(NodePoolBuilder, NamesCountsAndBlocks) {
  auto generated = Built(PoolConfig({{"name", nullptr}}));
  ASSERT_TRUE(generated) << generated.error().What();
  // The tail is made on the clock, so the shape alone is checked: 18 decimal digits, then 8
  // hexadecimal ones.
  EXPECT_TRUE(RE2::FullMatch((*generated)["name"].get<std::string>(), "varozudaz-[0-9]{18}[0-9a-f]{8}"))
      << (*generated)["name"];
  auto prefixed = Built(PoolConfig({{"name", nullptr}, {"name_prefix", "pool-"}}));
  ASSERT_TRUE(prefixed);
  EXPECT_TRUE(RE2::FullMatch((*prefixed)["name"].get<std::string>(), "pool-[0-9]{18}[0-9a-f]{8}"));

  // The wanted records also pin how zeros travel. An autoscaling minimum of 0 is written out,
  // while max_unavailable 0 is left out of the upgrade settings. A management block that sets
  // auto_repair alone sends no autoUpgrade, and the pod limit 32 goes out as the text "32".
  struct Case {
    const char* name;
    json config;
    json want;  // members of the record
  } cases[] = {
      {"node_count alone is the initial count", PoolConfig({{"initial_node_count", 0}, {"node_count", 2}}),
       {{"initialNodeCount", 2}}},
      {"autoscaling from zero", PoolConfig({{"autoscaling", {{{"min_node_count", 0}, {"max_node_count", 5}}}}}),
       {{"autoscaling", {{"enabled", true}, {"minNodeCount", 0}, {"maxNodeCount", 5}}}}},
      {"management and upgrade settings",
       PoolConfig({{"management", {{{"auto_repair", true}}}},
                   {"upgrade_settings", {{{"max_surge", 1}, {"max_unavailable", 0}}}},
                   {"max_pods_per_node", 32}}),
       {{"management", {{"autoRepair", true}}},
        {"upgradeSettings", {{"maxSurge", 1}}},
        {"maxPodsConstraint", {{"maxPodsPerNode", "32"}}}}},
      {"node locations", PoolConfig({{"node_locations", {"zo-vuruder1-b"}}}), {{"locations", {"zo-vuruder1-b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Built(c.config);
    ASSERT_TRUE(got) << got.error().What();
    // A case checks just the members it lists, but each of those in full: an extra key inside
    // autoscaling fails the comparison. A listed member that the record lacks reads as null and
    // fails too.
    for (auto it = c.want.begin(); it != c.want.end(); ++it) EXPECT_EQ((*got)[it.key()], *it) << it.key();
  }
}

TEST(NodePoolBuilder, RefusesNameWithPrefixAndBothCounts) {
  // PoolConfig already supplies the name np1, so adding a prefix is enough for the first clash. In
  // the second, both counts are above zero; an initial count of 0 beside a node count is accepted,
  // as the builder's first case shows.
  struct Case {
    json config;
    const char* want;
  } cases[] = {
      {PoolConfig({{"name_prefix", "pool-"}}), "Cannot specify both name and name_prefix for a node_pool"},
      {PoolConfig({{"initial_node_count", 3}, {"node_count", 2}}),
       "Cannot set both initial_node_count and node_count on node pool np1"},
  };
  static const auto pool = resourceContainerNodePool();
  for (const Case& c : cases) {
    auto got = Built(c.config);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
    // The plan refuses it already, before any request.
    auto planned = plannedCreate(*pool, c.config);
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().Message(), c.want);
  }
}

TEST(NodePoolBuilder, APoolOfAClusterReadsItsOwnEntry) {
  json config = {{"name", "c1"},
                 {"node_locations", {"zo-vuruder1-c"}},
                 {"node_pool", {{{"name", "a"}, {"initial_node_count", 1}},
                                {{"name", "b"}, {"node_count", 4}, {"node_locations", {"zo-vuruder1-b"}}}}}};
  // Index 1 is pool b. Its node_count 4 becomes the initial count and its own zone is taken;
  // reading the wrong entry would give a's count of 1, and reading without the prefix would give
  // the cluster's zone zo-vuruder1-c. The prefix ends in a dot because the field name follows it
  // directly.
  auto got = Built(config, "node_pool.1.");
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_EQ((*got)["name"], "b");
  EXPECT_EQ((*got)["initialNodeCount"], 4);
  EXPECT_EQ((*got)["locations"], json({"zo-vuruder1-b"}));
}

// The cluster the pools are made in, which a pool's plan reads.
class NodePoolTest : public ContainerCloudTest {
 protected:
  // The base set-up runs first, because PutCluster writes into the cloud that the base class
  // provides.
  void SetUp() override {
    ContainerCloudTest::SetUp();
    PutCluster("c1", json::object());
  }
};

TEST_F(NodePoolTest, ImportIdsGiveTheFullNameAndLocation) {
  // Four parts or a full name carry their own project, here p1. Three parts leave it out and get
  // the provider's project, p. A full name with "zones" is accepted too, and the resulting id is
  // written with "locations".
  struct Case {
    const char* id;
    const char* wantId;
    const char* wantLocation;
  } cases[] = {
      {"p1/zo-vuruder1/c1/np1", "projects/p1/locations/zo-vuruder1/clusters/c1/nodePools/np1", "zo-vuruder1"},
      {"projects/p1/zones/zo-vuruder1-a/clusters/c1/nodePools/np1",
       "projects/p1/locations/zo-vuruder1-a/clusters/c1/nodePools/np1", "zo-vuruder1-a"},
      {"projects/p1/locations/zo-vuruder1/clusters/c1/nodePools/np1",
       "projects/p1/locations/zo-vuruder1/clusters/c1/nodePools/np1", "zo-vuruder1"},
      {"zo-vuruder1/c1/np1", "projects/p/locations/zo-vuruder1/clusters/c1/nodePools/np1", "zo-vuruder1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // No pool np1 is in the cloud here, so this step has to succeed from the text of the id alone.
    auto states = pool->provider().ImportState(pool->Info(), c.id);
    ASSERT_TRUE(states) << states.error().What();
    ASSERT_EQ(states->size(), 1u);
    EXPECT_EQ((*states)[0].id, c.wantId);
    EXPECT_EQ((*states)[0].attributes.at("location"), c.wantLocation);
    EXPECT_EQ((*states)[0].attributes.at("cluster"), "c1");
  }
  // A lone pool name says neither location nor cluster, so it fits none of the formats.
  auto bad = pool->provider().ImportState(pool->Info(), "np1");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), ::testing::StartsWith("Import id \"np1\" doesn't match any of the accepted formats"));
}

TEST_F(NodePoolTest, AClusterNamedByItsFullNameIsAddressedByItsShortName) {
  const std::string full = "projects/p/locations/zo-vuruder1-a/clusters/c1";
  PutCluster("c1", json::object());
  auto applied = pool->Apply(PoolConfig({{"cluster", full}}));
  ASSERT_TRUE(applied) << applied.error().What();
  ASSERT_EQ(Calls("projects.locations.clusters.nodePools.create").size(), 1u);
  // The full name is cut down to c1 before the path is built. Pasted in whole, it would repeat
  // "projects/p/locations/..." inside the path.
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.create")[0].path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools");
  EXPECT_EQ(IdOf(*pool), "projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
  // Planning the same configuration once more must find nothing to do, so the state left by the
  // create has to agree with the full name.
  auto again = pool->Plan(PoolConfig({{"cluster", full}}));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty());

  // An import keeps the short name: each form of the same cluster is no
  // change, another cluster or one of another project is a new pool.
  ASSERT_TRUE(pool->Import(IdOf(*pool)));
  ASSERT_EQ(pool->Attr("cluster"), "c1");
  // The other clusters the plans name.
  PutCluster("c2", json::object());
  // The short name c1 is used again under project p2 and in zone zo-vuruder1-b. A comparison of
  // the last part alone would take these for the pool's own cluster and miss the replacement.
  cloud->Put("v1beta1/projects/p2/locations/zo-vuruder1-a/clusters/c1", {{"name", "c1"}, {"status", "RUNNING"}});
  cloud->Put(ClusterPath("c1", "zo-vuruder1-b"), {{"name", "c1"}, {"status", "RUNNING"}});
  struct Case {
    std::string cluster;
    bool replaces;
  } cases[] = {
      {full, false},
      {"projects/p/zones/zo-vuruder1-a/clusters/c1", false},
      {"https://container.zentaraapis.com/v1beta1/" + full, false},
      {"c1", false},
      {"c2", true},
      {"projects/p2/locations/zo-vuruder1-a/clusters/c1", true},
      {"projects/p/locations/zo-vuruder1-b/clusters/c1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cluster);
    auto planned = pool->Plan(PoolConfig({{"cluster", c.cluster}}));
    ASSERT_TRUE(planned) << planned.error().What();
    // Without a replacement the plan could still hold a change in place, so the forms that name
    // the same cluster must also give an empty plan.
    EXPECT_EQ(planned->RequiresNew(), c.replaces);
    if (!c.replaces) {
      EXPECT_TRUE(planned->Empty());
    }
  }
  ASSERT_TRUE(pool->Destroy());
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.delete").back().path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
}

TEST_F(NodePoolTest, NodeCountIsTheManagersAverage) {
  // The average is a whole number, cut down: sizes 3 and 4 give 7 / 2 = 3. A pool without managers
  // has nothing to divide by and gets 0.
  struct Case {
    const char* name;
    std::vector<int> sizes;
    const char* want;
  } cases[] = {{"sizes 3 and 4", {3, 4}, "3"}, {"one manager", {5}, "5"}, {"no manager", {}, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json links = json::array();
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::string m = "mivo-c1-np1-" + std::to_string(i);
      // The cases share manager names, so a later one replaces the size set by an earlier one:
      // mivo-c1-np1-0 has 3 nodes in the first case and 5 in the second.
      PutManager(kLocation, m, c.sizes[i]);
      links.push_back(ManagerLink(kLocation, m));
    }
    PutPool("c1", "np1", {{"initialNodeCount", 2}, {"instanceGroupUrls", links}});
    ASSERT_TRUE(pool->Import("projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1"));
    EXPECT_EQ(pool->Attr("node_count"), c.want);
    EXPECT_EQ(pool->Attr("instance_group_urls.#"), std::to_string(c.sizes.size()));
    // The stored pool has no management member, yet the state shows the switch as "false" rather
    // than lacking it.
    EXPECT_EQ(pool->Attr("management.0.auto_repair"), "false");
  }
  // The managers are read through the beta compute API.
  for (const auto& r : Calls("instanceGroupManagers.get")) EXPECT_TRUE(r.path.starts_with("/compute/beta/")) << r.path;

  // The manager exists since the cases above, so the failure comes from the scripted 403 alone. A
  // manager that cannot be read fails the whole refresh; counted as 0 it would put a wrong average
  // into the state.
  PutPool("c1", "np1", {{"instanceGroupUrls", {ManagerLink(kLocation, "mivo-c1-np1-0")}}});
  cloud->Script({.method = "instanceGroupManagers.get"}, Answer::Error(403, "denied", "forbidden"));
  auto denied = pool->Refresh();
  ASSERT_FALSE(denied);
  EXPECT_THAT(denied.error().Message(),
              ::testing::StartsWith("Error reading instance group manager returned as an instance group URL: \""));

  // This link has no instanceGroupManagers part, so the pattern for manager links finds no
  // project, zone and name in it. The expected message wraps the link in both kinds of quotes.
  PutPool("c1", "np1", {{"instanceGroupUrls", {"https://example/instanceGroups/x"}}});
  auto bad = pool->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Error reading instance group manage URL '\"https://example/instanceGroups/x\"'");
}

// An initial count of 0 beside a node count is none: the pool was made
// with the node count, which the service answers as its initial count.
TEST_F(NodePoolTest, AnInitialCountOfZeroKeepsTheCountThePoolWasMadeWith) {
  PutManager(kLocation, "mivo-c1-np1-0", 2);
  PutPool("c1", "np1", {{"initialNodeCount", 2}, {"instanceGroupUrls", {ManagerLink(kLocation, "mivo-c1-np1-0")}}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  const json zero = PoolConfig({{"initial_node_count", 0}, {"node_count", 2}});
  EXPECT_EQ((*Built(zero))["initialNodeCount"], 2);
  // The manager's size of 2 agrees with node_count, and the configured 0 against the 2 in the
  // state is not counted as a difference, so the plan stays empty.
  auto same = pool->Plan(zero);
  ASSERT_TRUE(same) << same.error().What();
  EXPECT_TRUE(same->Empty()) << ::testing::PrintToString(changedKeys(*same));
  // An initial count of 3 does differ from the 2 the pool was made with, and this field cannot
  // change on a live pool, so it forces a new one. It is also the one key that does: the node
  // count is left out here.
  auto other = pool->Plan(PoolConfig({{"initial_node_count", 3}}));
  ASSERT_TRUE(other) << other.error().What();
  EXPECT_EQ(other->RequiresNewKeys(), std::vector<std::string>{"initial_node_count"});
}

// Only the create's choice of a name reads the prefix, and no read gives
// it back: after an import the configured one is taken as it is, and the
// live pool stays.
TEST_F(NodePoolTest, AnImportedPoolTakesItsNamePrefixAsConfigured) {
  PutManager(kLocation, "mivo-c1-np1-0", 2);
  PutPool("c1", "np1", {{"initialNodeCount", 2}, {"instanceGroupUrls", {ManagerLink(kLocation, "mivo-c1-np1-0")}}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  EXPECT_EQ(pool->Attr("name_prefix"), "");
  json prefixed = PoolConfig({{"name_prefix", "np"}});
  // The name has to go, since a name and a prefix together are refused at plan.
  prefixed.erase("name");
  auto plan = pool->Plan(prefixed);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_FALSE(plan->RequiresNew()) << ::testing::PrintToString(plan->RequiresNewKeys());
  EXPECT_TRUE(plan->Empty()) << ::testing::PrintToString(changedKeys(*plan));
  // The prefix does not show up as a change, so the warning is the one sign in the plan that the
  // configured value was taken without a check against the service.
  EXPECT_EQ(plan->warnings, std::vector<std::string>{"\"name_prefix\": value taken as configured: the service never "
                                                     "returns it, and the imported state holds none"});
}

TEST_F(NodePoolTest, AGonePoolLeavesStateOnReadAndDelete) {
  PutPool("c1", "np1", {{"initialNodeCount", 2}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  ASSERT_TRUE(pool->Exists());
  cloud->Remove(PoolPath("c1", "np1"));
  // A pool that is not found is no error for a read: the refresh succeeds and the state is
  // emptied, so a later plan can create the pool again.
  ASSERT_TRUE(pool->Refresh());
  EXPECT_FALSE(pool->Exists());

  // Deleting a pool that is gone already is a success.
  PutPool("c1", "np1", {{"initialNodeCount", 2}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  cloud->Remove(PoolPath("c1", "np1"));
  // The log is emptied so that the last check sees the destroy alone. It must notice that the pool
  // is gone and send no delete request at all.
  cloud->ClearRequests();
  ASSERT_TRUE(pool->Destroy());
  EXPECT_FALSE(pool->Exists());
  EXPECT_TRUE(Calls("projects.locations.clusters.nodePools.delete").empty());
}

TEST_F(NodePoolTest, CreateRetriesABusyClusterAndJudgesTheRestingState) {
  // The first two creates are refused as if another operation held the cluster, and the third goes
  // through, which makes the three requests counted below.
  cloud->Script({.method = "projects.locations.clusters.nodePools.create"},
                Answer::Error(400, "Cluster is running incompatible operation", "failedPrecondition"), 2);
  auto applied = pool->Apply(PoolConfig({{"autoscaling", {{{"min_node_count", 0}, {"max_node_count", 3}}}}}));
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.create").size(), 3u);
  // Index 2 is the third request, the accepted one. Its body must still be complete after two
  // refusals, with the minimum of 0 written out.
  EXPECT_EQ(BodyOf("projects.locations.clusters.nodePools.create", 2)["nodePool"]["autoscaling"],
            (json{{"enabled", true}, {"minNodeCount", 0}, {"maxNodeCount", 3}}));
  EXPECT_EQ(IdOf(*pool), "projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
  EXPECT_EQ(pool->Attr("project"), "p");
  // With the pool gone from cloud and state, the next Apply is a create again and not an update.
  ASSERT_TRUE(pool->Destroy());

  // Another refusal ends the create.
  cloud->Script({.method = "projects.locations.clusters.nodePools.create"}, Answer::Error(403, "denied", "forbidden"));
  // A 403 is not worth another try, unlike the busy cluster above. Nothing was made, so no id may
  // remain in the state.
  auto refused = pool->Apply(PoolConfig());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::StartsWith("error creating NodePool: "));
  EXPECT_FALSE(pool->Exists());

  // A pool that comes to rest in an error state stays in state.
  cloud->Handle("projects.locations.clusters.nodePools.create", [](const Recorded& r, FakeCloud& c) {
    json np = json::parse(r.body)["nodePool"];
    np["status"] = "RUNNING_WITH_ERROR";
    // Recorded paths start with a slash and the store's keys do not, hence the substr(1). The pool
    // is stored with its bad status from the start, so the operation itself raises no error and
    // the wait for a resting state has to find the problem.
    c.Put(r.path.substr(1) + "/" + np["name"].get<std::string>(), np);
    return Answer::JSON(c.NewOperation("", json::object()));
  });
  auto broken = pool->Apply(PoolConfig());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(), "NodePool np1 was created in the error state \"RUNNING_WITH_ERROR\"");
  // The create reports an error and still keeps the id, because the pool exists. Without the id,
  // nothing in the state would lead to the broken pool, and a destroy could not remove it.
  EXPECT_EQ(IdOf(*pool), "projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
}

TEST_F(NodePoolTest, CreateKeepsTheIdUnlessTheOperationFailed) {
  // An operation that finished with an error: there is no pool.
  cloud->Handle("projects.locations.clusters.nodePools.create", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"name", "operation-9"}, {"status", "DONE"}, {"statusMessage", "quota exceeded"}});
  });
  // The operation is DONE and carries a status message, which makes it a failure. That message
  // becomes the error unchanged, and the id is dropped.
  auto failed = pool->Apply(PoolConfig());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "quota exceeded");
  EXPECT_FALSE(pool->Exists());

  // A wait that runs out of time keeps the pool.
  cloud->Handle("projects.locations.clusters.nodePools.create", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"name", "operation-10"}, {"status", "RUNNING"}});
  });
  // The operation is still RUNNING at every look, so the wait can end just by running out of time.
  cloud->Handle("projects.locations.operations.get", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"name", "operation-10"}, {"status", "RUNNING"}});
  });
  auto slow = pool->Apply(PoolConfig());
  ASSERT_FALSE(slow);
  EXPECT_THAT(slow.error().Message(), ::testing::StartsWith("Error waiting for creating MIVO NodePool: "));
  // Running out of time does not prove that the creation failed: the service may still finish the
  // pool. The id stays so that a later read can find out.
  EXPECT_EQ(IdOf(*pool), "projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
}

TEST_F(NodePoolTest, UpdateSendsOneChangeAfterAnotherAndKeepsTheCompletedOnes) {
  PutPool("c1", "np1",
          {{"initialNodeCount", 2},
           {"version", "1.16.8"},
           {"autoscaling", {{"enabled", true}, {"minNodeCount", 1}, {"maxNodeCount", 3}}},
           {"management", {{"autoRepair", true}, {"autoUpgrade", true}}},
           {"config", {{"machineType", "e2-medium"}, {"imageType", "COS"}}}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  // The initial count is unset because node_count is added further down, and the two counts
  // together would be refused.
  const json base = PoolConfig({{"initial_node_count", nullptr},
                                {"version", "1.16.8"},
                                {"autoscaling", {{{"min_node_count", 1}, {"max_node_count", 3}}}},
                                {"management", {{{"auto_repair", true}, {"auto_upgrade", true}}}}});
  // The empty plan shows that the imported pool and the base configuration agree. The requests
  // listed below therefore come from the two changed fields.
  auto noChange = pool->Plan(base);
  ASSERT_TRUE(noChange) << noChange.error().What();
  ASSERT_TRUE(noChange->Empty()) << ::testing::PrintToString(changedKeys(*noChange));

  // Size, then version; the version fails: only the size is kept.
  json changed = base;
  changed["node_count"] = 4;
  changed["version"] = "1.17.1";
  cloud->ClearRequests();
  // The refusal is tied to nodePools.update, which carries the version. The size goes through
  // setSize and is not touched by it.
  cloud->Script({.method = "projects.locations.clusters.nodePools.update"}, Answer::Error(400, "bad version", "badRequest"));
  auto failed = pool->Apply(changed);
  ASSERT_FALSE(failed);
  // The list ends with the refused update. The first error stops the work, and no read follows
  // that could replace the partly updated state.
  EXPECT_THAT(Methods(), ElementsAre("projects.locations.clusters.nodePools.get",
                                     "projects.locations.clusters.nodePools.setSize",
                                     "projects.locations.clusters.nodePools.update"));
  EXPECT_EQ(BodyOf("projects.locations.clusters.nodePools.setSize"), (json{{"nodeCount", 4}}));
  EXPECT_EQ(BodyOf("projects.locations.clusters.nodePools.update"),
            (json{{"nodePoolId", "np1"}, {"nodeVersion", "1.17.1"}}));
  // The size was marked as done before the version failed, so the state takes 4 but keeps 1.16.8.
  // The next plan compares against these values and sees the version as still to be changed.
  EXPECT_EQ(pool->Attr("node_count"), "4");
  EXPECT_EQ(pool->Attr("version"), "1.16.8");

  // A removed autoscaling block switches autoscaling off; an image type
  // change of the node configuration goes to the cluster; management sends
  // both switches, false ones too.
  PutCluster("c1", json::object());
  json removed = PoolConfig({{"initial_node_count", nullptr},
                             {"node_count", 4},
                             {"version", "1.16.8"},
                             {"management", {{{"auto_repair", false}, {"auto_upgrade", true}}}}});
  // The machine type repeats the pool's own e2-medium, which leaves the image type, COS to UBUNTU,
  // as the one difference inside node_config.
  removed["node_config"] = {{{"machine_type", "e2-medium"}, {"image_type", "UBUNTU"}}};
  cloud->ClearRequests();
  auto applied = pool->Apply(removed);
  ASSERT_TRUE(applied) << applied.error().What();
  std::vector<Recorded> clusterUpdates = Calls("projects.locations.clusters.update");
  ASSERT_EQ(clusterUpdates.size(), 2u);
  EXPECT_EQ(clusterUpdates[0].path, "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1");
  // The path names the cluster, so the body has to name the pool through desiredNodePoolId. The
  // autoscaling object is sent empty: without "enabled" in it, autoscaling is off, whereas leaving
  // the object out would ask for no change.
  EXPECT_EQ(json::parse(clusterUpdates[0].body),
            (json{{"update", {{"desiredNodePoolId", "np1"}, {"desiredNodePoolAutoscaling", json::object()}}}}));
  EXPECT_EQ(json::parse(clusterUpdates[1].body),
            (json{{"update", {{"desiredNodePoolId", "np1"}, {"desiredImageType", "UBUNTU"}}}}));
  EXPECT_EQ(BodyOf("projects.locations.clusters.nodePools.setManagement"),
            (json{{"management", {{"autoRepair", false}, {"autoUpgrade", true}}}}));
  // The order is part of the check: autoscaling, then image type, then management, one request
  // after another. The configured count 4 and version 1.16.8 are what the state held after the
  // failed apply, so neither setSize nor nodePools.update appears.
  EXPECT_THAT(Methods(), ElementsAre("projects.locations.clusters.nodePools.get", "projects.locations.clusters.update",
                                     "projects.locations.clusters.update",
                                     "projects.locations.clusters.nodePools.setManagement",
                                     "projects.locations.clusters.nodePools.get",
                                     "projects.locations.clusters.nodePools.get"));
}

TEST_F(NodePoolTest, DeleteRetriesFifteenTimesAtMost) {
  PutPool("c1", "np1", {{"initialNodeCount", 2}});
  ASSERT_TRUE(pool->Import("zo-vuruder1-a/c1/np1"));
  // With the clock stopped no timeout can pass, so the retries must end by their number.
  clock.frozen = true;
  // The 100 scripted refusals outnumber the 15 tries, so the delete does not succeed by outlasting
  // them.
  cloud->Script({.method = "projects.locations.clusters.nodePools.delete"},
                Answer::Error(400, "Cluster is upgrading", "failedPrecondition"), 100);
  platform::Status st = pool->Destroy();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error deleting NodePool: Error retrying to delete node pool np1");
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.delete").size(), 15u);
  // The pool was not deleted, so it has to stay in the state for another attempt.
  EXPECT_TRUE(pool->Exists());
}

TEST_F(NodePoolTest, VersionZeroStateIsReKeyed) {
  PutPool("c1", "np1", {{"initialNodeCount", 2}});
  platform::vz::InstanceState v0;
  // The old id is the bare pool name. The migration does not read it; the new id is built from the
  // zone, cluster and name attributes.
  v0.id = "np1";
  v0.attributes = {{"id", "np1"}, {"zone", kLocation}, {"cluster", "c1"}, {"name", "np1"}};
  v0.meta = {{"schema_version", "0"}};
  auto migrated = resourceContainerNodePoolMigrateState(0, v0, {});
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->id, "zo-vuruder1-a/c1/np1");
  // The id attribute was there before and is rewritten in place, so the migration neither adds nor
  // loses an attribute.
  EXPECT_EQ(migrated->attributes.size(), v0.attributes.size());

  // Version 2 fails because the state is not empty; an empty one would pass whatever its version.
  auto wrong = resourceContainerNodePoolMigrateState(2, v0, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "Unexpected schema version: 2");

  // The read takes the pool name from the migrated id.
  pool->SetState(v0);
  ASSERT_TRUE(pool->Refresh());
  // The read keeps the three-part id that the migration wrote and does not turn it into the full
  // name. It looks the pool up by the text after the last "/", np1.
  EXPECT_EQ(IdOf(*pool), "zo-vuruder1-a/c1/np1");
  EXPECT_EQ(pool->Attr("initial_node_count"), "2");
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.get").back().path,
            "/v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1/nodePools/np1");
}

TEST_F(NodePoolTest, CreateWaitsForTheClusterLock) {
  // The key is written out by hand and must match containerClusterMutexKey for p, zo-vuruder1-a
  // and c1. With any other text the test would hold an unrelated lock and the create would run
  // straight through.
  core::mutexKV.Lock("zentara-container-cluster/p/zo-vuruder1-a/c1");
  // The apply needs a thread of its own, since it blocks while this one holds the lock. A deferred
  // task would not start before get() and so would show nothing about waiting.
  auto created = std::async(std::launch::async, [&] { return pool->Apply(PoolConfig()); });
  // The builder and the lock come before any request.
  EXPECT_EQ(created.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(Calls("projects.locations.clusters.nodePools.create").empty());
  // The lock is released before get(); the other way round, this thread would wait for an apply
  // that waits for this thread.
  core::mutexKV.Unlock("zentara-container-cluster/p/zo-vuruder1-a/c1");
  auto applied = created.get();
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Calls("projects.locations.clusters.nodePools.create").size(), 1u);
}

}  // namespace
}  // namespace provider::clusters

namespace provider::clusters {
namespace {

// A pool or a cluster moved to a location or a cluster that its create's
// request cannot name is refused at plan, with nothing sent: the apply of
// the replacement keeps the live object instead of deleting it first.
TEST_F(NodePoolTest, APathTheCreateCannotNameIsRefusedBeforeTheOldObjectIsDeleted) {
  ASSERT_TRUE(pool->Apply(PoolConfig()));
  const json clusterConfig = {{"name", "c2"}, {"initial_node_count", 1}};
  ASSERT_TRUE(cluster->Apply(clusterConfig));
  // Each configuration puts text into the request path that would change its meaning. A trailing
  // "/" adds an empty segment, "?x" turns the rest of the path into a query, and "../../x" climbs
  // out of the project's locations.
  struct Case {
    platform::vz::Harness* harness;
    json config;
  };
  const Case cases[] = {
      {&*pool, PoolConfig({{"location", std::string(kLocation) + "/"}})},
      {&*pool, PoolConfig({{"cluster", "c1/"}})},
      {&*pool, PoolConfig({{"location", "?x"}})},
      {&*cluster, json{{"name", "c2"}, {"initial_node_count", 1}, {"location", std::string(kLocation) + "/"}}},
      {&*cluster, json{{"name", "c2"}, {"initial_node_count", 1}, {"location", "?x"}}},
      {&*cluster, json{{"name", "c2"}, {"initial_node_count", 1}, {"location", "../../x"}}},
  };
  // The count is taken after both creates, so anything sent while the cases run shows up as a
  // difference at the end.
  const size_t sent = cloud->Requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto plan = c.harness->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), ::testing::HasSubstr("is not allowed"));
    // The plan is refused first on its own, then through Apply, where a replacement would delete
    // the live object before creating the new one. The object must still be in the state
    // afterwards.
    auto applied = c.harness->Apply(c.config);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(c.harness->Exists());
  }
  // The count covers reads as well as changes, so the refusal has to come before the cloud is
  // asked for anything.
  EXPECT_EQ(cloud->Requests().size(), sent) << "nothing was sent, no delete above all";
  // The state alone could be wrong about this, so the cloud itself is asked whether the first pool
  // is still there.
  EXPECT_TRUE(cloud->Resource(PoolPath("c1", "np1")));
}

}  // namespace
}  // namespace provider::clusters
