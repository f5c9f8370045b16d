/*
 * Runs the instance resource through create, update, refresh, import and delete against a fake
 * service and checks three sides of it: the requests sent, the state kept, and the plan that
 * follows. Failures are scripted in the fake just before the step they should hit, either for a
 * call itself or for the long-running operation it starts. The central rule is when the id
 * survives: it goes only if the instance is known not to exist, and stays after other failures.
 */
#include "provider/databases/resource_lorrix_instance.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "provider/databases/lorrix_test_support.h"

namespace provider::databases {
namespace {

using namespace lorrixtest;
using platform::vz::Value;
using namespace std::chrono_literals;

TEST_F(LorrixInstanceTest, CreateSendsTheConfigurationInBlockOrderOneConnectionPerOperation) {
  // The operation is not finished in the first answer, so exactly one GetOperation shows up among
  // the calls.
  fake.SetOperationPolls(1);
  // The blocks are given in the reverse of their key order, c2 before c1, so that the stored order
  // differs from the configured one.
  Value config = Instance("a", {Block("c2", "north1-b", 3), With(Block("c1", "north1-a"), "storage_type", "HDD")});
  ASSERT_TRUE(h->Apply(config));
  EXPECT_EQ(h->State()->id, "projects/p/instances/a");
  EXPECT_EQ(h->Attr("display_name"), "a");
  EXPECT_EQ(h->Attr("project"), "p");

  // The log is copied here, before the plan at the end of the test.
  std::vector<Call> calls = fake.Calls();
  ASSERT_EQ(fake.Methods(),
            (std::vector<std::string>{"CreateInstance", "GetOperation", "GetInstance", "ListClusters"}));
  // No display name sends the name; an unset node count goes as 0 (left out
  // of the text form). The clusters go by id (the text form lists them in
  // key order).
  EXPECT_EQ(calls[0].request,
            "parent: \"projects/p\" instance_id: \"a\" instance { display_name: \"a\" type: PRODUCTION } "
            "clusters { key: \"c1\" value { location: \"projects/p/locations/north1-a\" "
            "default_storage_type: HDD } } "
            "clusters { key: \"c2\" value { location: \"projects/p/locations/north1-b\" "
            "serve_nodes: 3 default_storage_type: SSD } }");
  for (const Call& c : calls) {
    EXPECT_EQ(c.authorization, std::string("Bearer ") + kToken) << c.method;
    EXPECT_TRUE(c.user_agent.starts_with(Config().userAgent + " ")) << c.user_agent;
  }
  // The create's calls share one connection, the read after it another.
  EXPECT_EQ(Peers({calls[0], calls[1]}).size(), 1u);
  // The create closes its client before the read opens another, which makes two connections for
  // four calls.
  EXPECT_EQ(Peers({calls[2], calls[3]}).size(), 1u);
  EXPECT_EQ(Peers(calls).size(), 2u);

  // The state lists the service's order; the plan bends the blocks to it.
  // c1 holds the node count the service chose for it.
  EXPECT_EQ(h->Attr("cluster.0.cluster_id"), "c1");
  EXPECT_EQ(h->Attr("cluster.0.num_nodes"), "3");
  EXPECT_EQ(h->Attr("cluster.1.cluster_id"), "c2");
  auto plan = h->Plan(config);
  ASSERT_TRUE(plan);
  // The configuration still lists c2 first and gives c1 no count, yet nothing is planned: the
  // blocks are matched by id and c1 keeps its stored 3.
  EXPECT_TRUE(plan->Empty());
}

TEST_F(LorrixInstanceTest, UpdateResizesCreatesAndDeletesClustersInPlace) {
  ASSERT_TRUE(Create(Instance("i", {Block("a", "za", 3), Block("b", "zb", 2)})));
  // One update covers every kind of change: a grows from 3 to 5 nodes, b goes, c is new and has no
  // count, and the display name changes.
  Value config = Instance("i", {Block("a", "za", 5), Block("c", "zc")});
  config["display_name"] = "Eye";
  auto applied = h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_FALSE(applied->RequiresNew());
  // The client lists the clusters first to find the differences, then changes the instance,
  // resizes, deletes and finally creates. The last two calls are the read after the update.
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"ListClusters", "PartialUpdateInstance", "UpdateCluster",
                                                      "DeleteCluster", "CreateCluster", "GetInstance",
                                                      "ListClusters"}));
  auto stored = fake.GetInstance("p", "i");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->display_name, "Eye");
  // c was sent without a node count and ends up with the 3 the service chose.
  EXPECT_EQ(stored->clusters, (std::vector<Fake::Cluster>{{"a", "za", 5, "SSD"}, {"c", "zc", 3, "SSD"}}));
  EXPECT_EQ(h->Attr("cluster.1.cluster_id"), "c");

  // A failing step names itself, its cluster and what was done before it.
  fake.FailNextOperation("CreateCluster", Code::kResourceExhausted, "no quota");
  // Creating d is the last step, so by the time it fails a has already been resized and c deleted.
  // The error has to say so, since the instance is left partly changed.
  applied = h->Apply(Instance("i", {Block("a", "za", 6), Block("d", "zd")}));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(),
            "Error updating instance. failed to create cluster \"d\" (done so far: instance updated, resized [a], "
            "created [], deleted [c]): rpc error: code = ResourceExhausted desc = no quota");
}

TEST_F(LorrixInstanceTest, ReadClearsTheIdOnlyForAnInstanceThatIsGone) {
  ASSERT_TRUE(Create(Instance("i", {Block("a", "za", 3)})));
  fake.FailNext("GetInstance", Code::kUnavailable, "try later");
  auto st = h->Refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error retrieving instance. rpc error: code = Unavailable desc = try later");
  // The instance must stay in the state, or the next plan would try to create one that still
  // exists.
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(h->State()->id, "projects/p/instances/i");
  // A cluster the service could not list stays in the state.
  fake.SetUnreachableZones({"za"});
  // An incomplete listing is treated as a failure. Stored as it came, it would drop a from the
  // state, and the next plan would want to create it again.
  st = h->Refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(),
            "Error retrieving instance clusters. listing the clusters of projects/p/instances/i: the service could "
            "not reach the locations [projects/p/locations/za]");
  EXPECT_EQ(h->Attr("cluster.0.cluster_id"), "a");
  fake.SetUnreachableZones({});

  fake.FailNext("GetInstance", Code::kNotFound, "Instance projects/p/instances/i not found.");
  // Not found is the one failure that makes the refresh succeed, with the instance removed from
  // the state.
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());
}

TEST_F(LorrixInstanceTest, ImportGivesTheLongIdAndReadsEveryPage) {
  // The clusters are put in as c3, c1, c2, while the service lists them by id, so c3 is expected
  // at index 2 below.
  Put("i", {{"c3", "z3", 1, "HDD"}, {"c1", "z1", 2, "SSD"}, {"c2", "z2", 3, "SSD"}}, "Eye");
  // One cluster per page makes three ListClusters calls for three clusters; stopping after the
  // first page would lose two of them.
  fake.SetPageSize(1);
  // The long form, project and name, and the bare name must all lead to the same id; the bare name
  // takes its project from the provider.
  for (const char* id : {"p/i", "i", "projects/p/instances/i"}) {
    h->SetState(std::nullopt);
    fake.ClearCalls();
    ASSERT_TRUE(h->Import(id)) << id;
    EXPECT_EQ(h->State()->id, "projects/p/instances/i") << id;
    EXPECT_EQ(h->Attr("display_name"), "Eye") << id;
    EXPECT_EQ(h->Attr("instance_type"), "PRODUCTION") << id;
    EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"GetInstance", "ListClusters", "ListClusters",
                                                        "ListClusters"}))
        << id;
  }
  EXPECT_EQ(h->Attr("cluster.#"), "3");
  EXPECT_EQ(h->Attr("cluster.2.cluster_id"), "c3");
  EXPECT_EQ(h->Attr("cluster.2.storage_type"), "HDD");
  EXPECT_EQ(h->Attr("cluster.2.zone"), "z3");
  // The type the service reports is read back: the same configuration plans
  // nothing after the import.
  const Value config = Instance(
      "i", {Block("c1", "z1", 2), Block("c2", "z2", 3), With(Block("c3", "z3", 1), "storage_type", "HDD")});
  auto plan = h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty());

  // A type the service leaves unspecified keeps the state's: the next plan
  // sends the configured one.
  fake.PutInstance({"p", "u", "u", "TYPE_UNSPECIFIED", {{"c1", "z1", 2, "SSD"}}});
  h->SetState(std::nullopt);
  ASSERT_TRUE(h->Import("p/u"));
  // The import started without a state, so there is no earlier type to keep and the field stays
  // empty.
  EXPECT_EQ(h->Attr("instance_type"), "");
  plan = h->Plan(Instance("u", {Block("c1", "z1", 2)}));
  ASSERT_TRUE(plan) << plan.error().What();
  // Exactly one change is planned, the type, and it is made in place without replacing the
  // instance.
  ASSERT_EQ(plan->attributes.size(), 1u);
  EXPECT_EQ(plan->attributes.begin()->first, "instance_type");
  EXPECT_EQ(plan->attributes.begin()->second.new_value, "PRODUCTION");
  EXPECT_FALSE(plan->RequiresNew());
}

// Covers the three ways a create can fail: accepted but never finished, accepted and then failed,
// and refused at once. Only in the first can the instance still come into being, so only there is
// the id kept.
TEST_F(LorrixInstanceTest, CreateKeepsTheIdUnlessTheServiceRefusedOrFailedIt) {
  struct Case {
    const char* instance;
    std::function<void(Fake&)> script;
    std::string error;
    bool kept;
  } cases[] = {
      {"waited", [](Fake& f) { f.SetOperationPolls(Fake::kNever); },
       "Error creating instance. operation operations/1 did not finish within 20m0s", true},
      {"failed", [](Fake& f) { f.FailNextOperation("CreateInstance", Code::kResourceExhausted, "no quota in za"); },
       "Error creating instance. rpc error: code = ResourceExhausted desc = no quota in za", false},
      {"refused", [](Fake& f) { f.FailNext("CreateInstance", Code::kAlreadyExists, "Instance exists."); },
       "Error creating instance. rpc error: code = AlreadyExists desc = Instance exists.", false},
  };
  for (const Case& c : cases) {
    h->SetState(std::nullopt);
    // Undoes the endless wait scripted by the first case, which would otherwise carry over to the
    // next ones.
    fake.SetOperationPolls(0);
    c.script(fake);
    auto start = clock.Steady();
    auto applied = h->Apply(Instance(c.instance, {Block("a", "za")}));
    ASSERT_FALSE(applied) << c.instance;
    EXPECT_EQ(applied.error().What(), c.error) << c.instance;
    EXPECT_EQ(h->Exists(), c.kept) << c.instance;
    if (!c.kept) continue;
    // The wait ends at the create's time-out, and the next read finds the
    // instance the service took.
    EXPECT_EQ(clock.Steady() - start, 20min);
    EXPECT_EQ(h->State()->id, std::string("projects/p/instances/") + c.instance);
    // The refresh works from the name and project stored when the request was accepted, although
    // the create itself reported an error.
    ASSERT_TRUE(h->Refresh());
    EXPECT_EQ(h->Attr("cluster.0.cluster_id"), "a");
  }
}

TEST_F(LorrixInstanceTest, DeleteOfAnInstanceAlreadyGoneSucceeds) {
  ASSERT_TRUE(Create(Instance("i", {Block("a", "za", 3)})));
  fake.FailNext("DeleteInstance", Code::kPermissionDenied, "denied");
  auto st = h->Destroy();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error deleting instance. rpc error: code = PermissionDenied desc = denied");
  // A refused delete leaves the instance in the state, so it can be tried again.
  EXPECT_TRUE(h->Exists());

  fake.FailNext("DeleteInstance", Code::kNotFound, "Instance projects/p/instances/i not found.");
  // The wanted end is already reached when the service no longer knows the instance, so this
  // counts as success.
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
  ASSERT_TRUE(Create(Instance("j", {Block("a", "za", 3)})));
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(fake.GetInstance("p", "j"));
  // The destroy sends a single call and reads nothing beforehand; the calls made while creating j
  // are not in the log.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{"DeleteInstance"});
}

}  // namespace
}  // namespace provider::databases
