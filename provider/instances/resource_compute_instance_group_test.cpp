/*
 * Tests the instance group type against a fake cloud that keeps groups and their members, and
 * tests the migration of its stored states. SetUp extends the shared instance fixture with a route
 * for groups and a paged member listing; tests apply configurations through a harness and compare
 * the calls sent, the stored members and the saved state. Members are sent by calls of their own
 * and not in the group's create body, so much of the checking is about the order of those calls
 * and what the state keeps when one fails. The last tests call the migration functions directly or
 * plan from a hand-written old state.
 */
#include "provider/instances/resource_compute_instance_group.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vz/hash.h"
#include "provider/instances/instance_cloud_test_support.h"
#include "testing/log_capture.h"

namespace provider::instances {
namespace {

using cloudtest::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

// Has no leading slash, because it is a key of the fake store; request paths do start with one.
constexpr const char* kInstanceGroupGroup = "compute/v1/projects/p/zones/z/instanceGroups/g";

// Instance groups in the generic store: addInstances and removeInstances
// change the stored "instances" list, listInstances hands it out two
// members a page.
class InstanceGroup : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    cloudtest::InstanceCloudTest::SetUp();
    ResourceRoute r;
    r.base = "compute/v1/";
    r.collection = "compute/v1/projects/{project}/zones/{zone}/instanceGroups";
    r.object = "compute/v1/projects/{project}/zones/{zone}/instanceGroups/{name}";
    r.operations = ResourceRoute::Operations::kCompute;
    r.server_fields = {"selfLink", "id", "creationTimestamp"};
    // The route replaces "namedPorts" through one verb, while the two list verbs below add to or
    // take from "instances".
    r.verbs = {"/setNamedPorts"};
    r.list_verbs = {{.verb = "/addInstances", .member = "instances"},
                    {.verb = "/removeInstances", .member = "instances", .remove = true}};
    cloud->AddRoute(r);
    cloud->Handle("instanceGroups.listInstances", [](const Recorded& req, torvane_testing::fakecloud::FakeCloud& c) {
      // Cuts the leading slash and the verb off the path: "/x/g/listInstances" becomes "x/g", the
      // key the group is stored under.
      auto group = c.Resource(req.path.substr(1, req.path.rfind('/') - 1));
      if (!group) return Answer::Error(404, "not found");
      json members = group->value("instances", json::array());
      size_t start = 0;
      // The page token is simply the index of the first member of the page; without one the
      // listing starts at 0.
      if (auto t = req.query.find("pageToken"); t != req.query.end()) start = std::stoul(t->second);
      json page = {{"items", json::array()}};
      for (size_t i = start; i < members.size() && i < start + 2; ++i) page["items"].push_back(members[i]);
      // With three members the first page holds 0 and 1 and gives token "2"; the second holds
      // member 2 and gives no token, since 4 is not below 3.
      if (start + 2 < members.size()) page["nextPageToken"] = std::to_string(start + 2);
      return Answer::JSON(page);
    });
  }
  // A member's link as the service gives it.
  std::string Link(const std::string& name, const std::string& version = "v1") const {
    // The version is a parameter so that tests can build links to one instance that differ only in
    // "v1" or "beta".
    return torvane_testing::fakecloud::ComputeLinkRoot("compute/" + version + "/") + "projects/p/zones/z/instances/" + name;
  }
  // The stored members, sorted.
  json Members() const {
    // Sorting makes comparisons independent of the order in which members were added.
    std::vector<std::string> out;
    for (const json& m : cloud->Resource(kInstanceGroupGroup)->value("instances", json::array())) out.push_back(m["instance"]);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The group's own calls, without operation polls.
  std::vector<std::string> Calls() const {
    // Polls are left out so that the expected lists name only the calls made on the group.
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method != "operations.get") out.push_back(r.method);
    return out;
  }
};

TEST_F(InstanceGroup, CreatesThenAddsTheMembersAndReadsThemBack) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  const json cfg = {{"name", "g"},
                    {"description", "d"},
                    {"named_port", {{{"name", "http"}, {"port", 80}}}},
                    {"instances", {Link("a"), Link("b")}}};
  auto applied = h.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instanceGroups/g");
  // The group has to exist before members can be added, and the closing get and listing fill the
  // state.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"instanceGroups.create", "instanceGroups.addInstances",
                                               "instanceGroups.get", "instanceGroups.listInstances"}));
  // The create body has no "instances"; the members travel in the addInstances call that follows.
  EXPECT_EQ(Sent("instanceGroups.create")[0],
            (json{{"name", "g"}, {"description", "d"}, {"namedPorts", {{{"name", "http"}, {"port", 80}}}}}));
  EXPECT_EQ(Members(), (json{Link("a"), Link("b")}));
  EXPECT_EQ(h.Attr("instances.#"), "2");
  EXPECT_EQ(h.Attr("zone"), "z");
  EXPECT_EQ(h.Attr("named_port.0.port"), "80");
  auto again = h.Plan(cfg);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

// A member that is no link is refused by the plan, before the group is made
// (and before a member change of a group that exists).
TEST_F(InstanceGroup, AMemberWithoutHttpsIsRefusedAtPlan) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  auto failed = h.Apply({{"name", "g"}, {"instances", {"projects/p/zones/z/instances/a"}}});
  ASSERT_FALSE(failed);
  // The path is complete but relative, and that alone is enough for the refusal.
  EXPECT_EQ(failed.error().Message(), "Error invalid instance URLs: [projects/p/zones/z/instances/a]");
  EXPECT_FALSE(cloud->Resource(kInstanceGroupGroup));
  EXPECT_FALSE(h.Exists());
  // The list is empty even of reads, so the check needs nothing from the cloud.
  EXPECT_EQ(Calls(), std::vector<std::string>{});

  // Now the group exists without members, so the next plan is a member change and not a create.
  ASSERT_TRUE(h.Apply({{"name", "g"}}));
  cloud->ClearRequests();
  auto changed = h.Plan({{"name", "g"}, {"instances", {"a"}}});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Message(), "Error invalid instance URLs: [a]");
  // Planning against an existing group may read it, but must write nothing.
  for (const Recorded& r : cloud->Requests()) EXPECT_EQ(r.http_method, "GET") << r.method;
}

TEST_F(InstanceGroup, UpdatesMembersByRemovingThenAdding) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  ASSERT_TRUE(h.Apply({{"name", "g"}, {"instances", {Link("a"), Link("b")}}}));

  // The same links under another API version change nothing, and plan
  // nothing either way.
  cloud->ClearRequests();
  const json beta = {{"name", "g"}, {"instances", {Link("a", "beta"), Link("b", "beta")}}};
  ASSERT_TRUE(h.Apply(beta));
  // Other calls, such as reads, are allowed here; only a change of members would be wrong.
  for (const std::string& c : Calls())
    EXPECT_TRUE(c != "instanceGroups.addInstances" && c != "instanceGroups.removeInstances") << c;
  for (const std::string version : {"beta", "v1"}) {
    // The links are given in reverse order too, since members are a set and their order must not
    // show as a change.
    auto plan = h.Plan({{"name", "g"}, {"instances", {Link("b", version), Link("a", version)}}});
    ASSERT_TRUE(plan) << plan.error().Message();
    // The message takes the first changed attribute, which is reached only when the check fails;
    // an empty plan would have none.
    EXPECT_TRUE(plan->Empty()) << version << ": " << plan->attributes.begin()->first;
  }
  // Members read from a service that answers beta links: the v1 links the
  // instance type stores plan nothing, and a member dropped is removed by
  // the link the service gave.
  platform::vz::InstanceState read = *h.State();
  // Only the values change to beta links; the keys with their set codes stay. The count key shares
  // the prefix and has to be skipped, as it holds no link.
  for (auto& [k, v] : read.attributes)
    if (k.starts_with("instances.") && k != "instances.#") v = Link(v.substr(v.rfind('/') + 1), "beta");
  h.SetState(read);
  auto v1 = h.Plan({{"name", "g"}, {"instances", {Link("a"), Link("b")}}});
  ASSERT_TRUE(v1) << v1.error().Message();
  EXPECT_TRUE(v1->Empty()) << v1->attributes.begin()->first;
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"name", "g"}, {"instances", {Link("a")}}}));
  // The removal must name b by the beta link from the state, not by the v1 link used in the
  // configurations.
  EXPECT_EQ(Sent("instanceGroups.removeInstances"),
            (std::vector<json>{{{"instances", {{{"instance", Link("b", "beta")}}}}}}));
  // Member a is v1 in the configuration and beta in the state, yet it must not be added again.
  EXPECT_TRUE(Sent("instanceGroups.addInstances").empty());
  // The swap below starts from the members a and b.
  ASSERT_TRUE(h.Apply({{"name", "g"}, {"instances", {Link("a"), Link("b")}}}));

  cloud->ClearRequests();
  auto replaced = h.Apply({{"name", "g"}, {"instances", {Link("a"), Link("c")}}});
  ASSERT_TRUE(replaced) << replaced.error().Message();
  std::vector<std::string> trace;
  // Unlike Calls(), this trace keeps the operation polls, because their place between the two
  // changes is what is checked.
  for (const Recorded& r : cloud->Requests()) trace.push_back(r.method);
  EXPECT_EQ(trace, (std::vector<std::string>{"instanceGroups.removeInstances", "operations.get",
                                             "instanceGroups.addInstances", "operations.get", "instanceGroups.get",
                                             "instanceGroups.listInstances"}))
      << "the removal is waited for before the add";
  // Only the difference is sent: b goes out and c comes in, while a appears in neither call.
  EXPECT_EQ(Sent("instanceGroups.removeInstances")[0], (json{{"instances", {{{"instance", Link("b")}}}}}));
  EXPECT_EQ(Sent("instanceGroups.addInstances")[0], (json{{"instances", {{{"instance", Link("c")}}}}}));
  EXPECT_EQ(Members(), (json{Link("a"), Link("c")}));

  // A member already gone: the warning, and the adds go on.
  cloud->Script({.method = "instanceGroups.removeInstances"}, Answer::Error(404, "gone"));
  torvane_testing::LogCapture log(9);
  auto onward = h.Apply({{"name", "g"}, {"instances", {Link("a"), Link("d")}}});
  ASSERT_TRUE(onward) << onward.error().Message();
  EXPECT_TRUE(log.Has("[WARN] Instances already removed from InstanceGroup: [" + Link("c") + "]")) << log.All();
  // The scripted 404 answers in place of the real removal, so c is still in the store; d shows
  // that the add was sent after the failure.
  EXPECT_EQ(Members(), (json{Link("a"), Link("c"), Link("d")}));
}

TEST_F(InstanceGroup, AFailedNamedPortStepKeepsTheMemberChange) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  ASSERT_TRUE(h.Apply({{"name", "g"}, {"instances", {Link("a")}}, {"named_port", {{{"name", "http"}, {"port", 80}}}}}));
  cloud->Script({.method = "instanceGroups.setNamedPorts"}, Answer::Error(400, "bad port"));
  // Both the member and the port change in one apply, so the failing port call comes after a
  // member change that already succeeded.
  auto failed = h.Apply({{"name", "g"}, {"instances", {Link("b")}}, {"named_port", {{{"name", "http"}, {"port", 81}}}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error updating named ports for InstanceGroup: ", 0), 0u)
      << failed.error().Message();
  EXPECT_EQ(h.Get("instances"), json::array({Link("b")})) << "the member change is saved";
  // The state is therefore mixed, with the new member b beside the old port 80, which matches what
  // the cloud holds.
  EXPECT_EQ(h.Attr("named_port.0.port"), "80") << "the named ports are not";
}

TEST_F(InstanceGroup, AFailedInsertOperationClearsTheIdAndATimedOutOneKeepsIt) {
  const struct {
    const char* name;
    torvane_testing::fakecloud::OperationScript op;
    bool kept;
  } cases[] = {
      {"finished with an error", {.error = {{"errors", {{{"code", "QUOTA"}, {"message", "no quota"}}}}}}, false},
      {"never finished", {.never = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The run before may have left a group behind, which would disturb the next create.
    cloud->Remove(kInstanceGroupGroup);
    cloud->ScriptOperation(c.op);
    platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
    EXPECT_FALSE(h.Apply({{"name", "g"}}));
    EXPECT_EQ(h.Exists(), c.kept);
  }
}

TEST_F(InstanceGroup, ReadsEveryPageOfMembersAndA404ListingAsNone) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  // Three members are one more than a page holds, so the reader must follow the page token.
  const json links = {Link("a"), Link("b"), Link("c")};
  ASSERT_TRUE(h.Apply({{"name", "g"}, {"instances", links}}));
  EXPECT_EQ(h.Attr("instances.#"), "3") << "members of the second page are kept";
  auto again = h.Plan({{"name", "g"}, {"instances", links}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << "nothing to add again";

  cloud->Script({.method = "instanceGroups.listInstances"}, Answer::Error(404, "no members"));
  ASSERT_TRUE(h.Refresh());
  // A missing listing means no members; it must not be taken for a missing group, so the resource
  // stays in the state.
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.Attr("instances.#"), "0");

  // Only 404 counts as an empty listing. Treating a denied read the same way would wipe the
  // members from the state.
  cloud->Script({.method = "instanceGroups.listInstances"}, Answer::Error(403, "denied"));
  auto failed = h.Refresh();
  ASSERT_FALSE(failed);
  // Finding the text at position 0 checks the prefix only, leaving the service's own wording open.
  EXPECT_EQ(failed.error().Message().rfind("Error reading InstanceGroup Members: ", 0), 0u) << failed.error().Message();
}

TEST_F(InstanceGroup, ADeleteOfAGroupRemovedOutsideSucceeds) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  ASSERT_TRUE(h.Apply({{"name", "g"}}));
  cloud->Remove(kInstanceGroupGroup);
  // The state still names the group, so this destroy meets a group that is not there and has to
  // count that as done.
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());

  ASSERT_TRUE(h.Apply({{"name", "g"}}));
  cloud->Script({.method = "instanceGroups.delete"}, Answer::Error(403, "denied"));
  auto failed = h.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error deleting InstanceGroup: ", 0), 0u) << failed.error().Message();
  // After a refused delete the group still exists, so its state must be kept.
  EXPECT_TRUE(h.Exists());
}

TEST_F(InstanceGroup, ImportsByTheThreeIdForms) {
  cloud->Put(kInstanceGroupGroup, {{"name", "g"}, {"selfLink", cloud->URL() + kInstanceGroupGroup}});
  // The shortest form, zone and name, takes its project from the provider; the three forms must
  // end in the same full id.
  for (const char* id : {"projects/p/zones/z/instanceGroups/g", "p/z/g", "z/g"}) {
    SCOPED_TRACE(id);
    platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
    ASSERT_TRUE(h.Import(id));
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instanceGroups/g");
    EXPECT_EQ(h.Attr("name"), "g");
    EXPECT_EQ(h.Attr("project"), "p");
  }
}

// The set code of a member hashed over its full text, as states of schema version 1 key it.
std::string Code(const std::string& text) { return std::to_string(platform::vz::SetCode(platform::vz::HashString(text))); }

TEST_F(InstanceGroup, MigratesStoredStatesOfVersionsZeroAndOne) {
  const std::string a = Link("a"), b = Link("b");
  // In version 0 the members are a plain list, keyed by the positions 0 and 1.
  platform::vz::InstanceState v0{.id = "g",
                                 .attributes = {{"id", "g"}, {"name", "g"}, {"zone", "z"}, {"project", "p"},
                                                {"instances.#", "2"}, {"instances.0", a}, {"instances.1", b}},
                                 .meta = {}};
  // The step moves each link from its position to its set code; count and values stay, and the
  // position keys must go.
  auto one = migrateInstanceGroupStateV0toV1(v0);
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(one->attributes.at("instances.#"), "2");
  EXPECT_EQ(one->attributes.at("instances." + Code(a)), a);
  EXPECT_EQ(one->attributes.at("instances." + Code(b)), b);
  EXPECT_FALSE(one->attributes.contains("instances.0"));

  auto two = resourceComputeInstanceGroupMigrateState(0, v0, {});
  ASSERT_TRUE(two);
  // Run from version 0, the whole migration also rewrites the id from "g" to zone and name.
  EXPECT_EQ(two->id, "z/g");
  EXPECT_EQ(two->attributes.at("instances." + Code(b)), b);

  const struct {
    // One key has a part that is no number, the other has a part too many.
    const char* key;
  } bad[] = {{"instances.x"}, {"instances.0.extra"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.key);
    platform::vz::InstanceState s = v0;
    s.attributes[c.key] = a;
    auto failed = resourceComputeInstanceGroupMigrateState(0, s, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(),
              std::string("migration error: found instances key in unexpected format: ") + c.key);
  }
  // Versions 0 and 1 have a step to run; 2 has none and is refused instead of being passed
  // through.
  auto wrong = resourceComputeInstanceGroupMigrateState(2, v0, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "Unexpected schema version: 2");
}

TEST_F(InstanceGroup, AMigratedStatePlansNoChangeAndTheReadStoresTheCurrentCodes) {
  const std::string a = Link("a"), b = Link("b");
  cloud->Put(kInstanceGroupGroup, {{"name", "g"}, {"selfLink", cloud->URL() + kInstanceGroupGroup},
                      {"instances", {{{"instance", a}}, {{"instance", b}}}}});
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_group");
  // This state claims version 1 and keys its members by the code of the full link, so the harness
  // has to migrate it before planning.
  h.SetState(platform::vz::InstanceState{
      .id = "projects/p/zones/z/instanceGroups/g",
      .attributes = {{"id", "projects/p/zones/z/instanceGroups/g"}, {"name", "g"}, {"zone", "z"}, {"project", "p"},
                     {"self_link", cloud->URL() + kInstanceGroupGroup}, {"size", "0"}, {"network", ""}, {"description", ""},
                     {"named_port.#", "0"}, {"instances.#", "2"}, {"instances." + Code(a), a},
                     {"instances." + Code(b), b}},
      .meta = {{"schema_version", "1"}}});
  auto plan = h.Plan({{"name", "g"}, {"instances", {a, b}}});
  ASSERT_TRUE(plan) << plan.error().Message();
  // The state's keys differ from the codes used now, and that difference alone must not plan a
  // member change.
  EXPECT_TRUE(plan->Empty());
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.State()->id, "z/g");
  // The current code is taken over the link from "projects/" on, so the API version in front has
  // no influence on the key.
  const auto relative = [](const std::string& link) { return Code(link.substr(link.find("projects/"))); };
  EXPECT_EQ(h.Attr("instances." + relative(a)), a);
  EXPECT_EQ(h.Attr("instances." + Code(a)), "") << "the old code is gone";
}

}  // namespace
}  // namespace provider::instances
