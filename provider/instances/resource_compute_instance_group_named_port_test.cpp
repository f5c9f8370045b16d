/*
 * Runs single entries of a group's "namedPorts" list through create, plan, import, refresh and
 * destroy against a fake cloud. The fixture starts one provider and harness; a test stores a group
 * directly in the cloud, acts through the harness, then compares the stored list and the recorded
 * requests. Further harnesses on the same provider stand for other resources that share the group,
 * which is how appending and locking are checked.
 */
#include "provider/instances/resource_compute_instance_group_named_port.h"

#include <gtest/gtest.h>

#include <thread>

#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::instances {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kGroup = "compute/v1/projects/p/zones/z/instanceGroups/g";

class NamedPort : public ::testing::Test {
 protected:
  // Zone z is the provider's default, so a bare group name "g" leads to the object at kGroup.
  void SetUp() override {
    ASSERT_TRUE(f.Start(kComputeInstanceGroupNamedPort, {{"ComputeBasePath", "compute/v1/"}},
                        {{"zone", "z"}}));
  }
  // A null argument leaves "namedPorts" out of the group altogether, which is a different case
  // from an empty array.
  void PutGroup(json ports) {
    json g = {{"name", "g"}};
    if (!ports.is_null()) g["namedPorts"] = std::move(ports);
    f.cloud->Put(kGroup, g);
  }
  // Gives null when the group has no list. The group itself must be stored, because the lookup
  // result is dereferenced unchecked.
  json Ports() const { return f.cloud->Resource(kGroup)->value("namedPorts", json()); }
  // Collects the paths of POST requests only, so the reads that go before a write do not count.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const auto& r : f.cloud->Requests())
      if (r.http_method == "POST") out.push_back(r.path);
    return out;
  }
  // The new harness has a state of its own but uses the same provider, and so the same cloud.
  platform::vz::Harness Another() { return platform::vz::Harness(f.h->provider(), "zentara_compute_instance_group_named_port"); }

  EngineFixture f;
};

TEST_F(NamedPort, CreatesAppendAfterTheEntriesThatWereThere) {
  PutGroup({{{"name", "old"}, {"port", 1}}});
  ASSERT_TRUE(f.h->Apply({{"group", "g"}, {"name", "http"}, {"port", 80}}));
  // The port comes before the name in the id: "g" with port 80 and name "http" ends in g/80/http.
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/z/instanceGroups/g/80/http");
  platform::vz::Harness second = Another();
  ASSERT_TRUE(second.Apply({{"group", "g"}, {"name", "https"}, {"port", 443}}));
  // Another port under a name already used is an entry of its own.
  platform::vz::Harness third = Another();
  ASSERT_TRUE(third.Apply({{"group", "g"}, {"name", "http"}, {"port", 8080}}));
  // Array comparison respects order, so this proves that new entries go to the end and that "old"
  // is written back with each list.
  EXPECT_EQ(Ports(), (json{{{"name", "old"}, {"port", 1}},
                           {{"name", "http"}, {"port", 80}},
                           {{"name", "https"}, {"port", 443}},
                           {{"name", "http"}, {"port", 8080}}}));
  // Three creates make three writes, one whole-list call each.
  EXPECT_EQ(Writes(), std::vector<std::string>(3, "/" + std::string(kGroup) + "/setNamedPorts"));
  auto again = f.h->Plan({{"group", "g"}, {"name", "http"}, {"port", 80}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

TEST_F(NamedPort, RefusesAnEntryThatIsAlreadyThereAndSendsNothing) {
  PutGroup({{{"name", "http"}, {"port", 80}}});
  f.cloud->ClearRequests();
  auto failed = f.h->Apply({{"group", "g"}, {"name", "http"}, {"port", 80}});
  ASSERT_FALSE(failed);
  // Name and port together make the match. The test above accepts http:8080 next to http:80, while
  // the same pair is refused here.
  EXPECT_EQ(failed.error().Message(),
            "Unable to create InstanceGroupNamedPort, existing object already found: map[name:http port:80]");
  EXPECT_TRUE(Writes().empty());
  // With no state kept, a later destroy cannot remove an entry this resource did not make.
  EXPECT_FALSE(f.h->Exists());
}

TEST_F(NamedPort, AGroupLinkIsStoredAsItsNameWithTheLinksZoneAndProject) {
  // Project q and zone y differ from the defaults p and z, so a value wrongly taken from the
  // provider would show.
  f.cloud->Put("compute/v1/projects/q/zones/y/instanceGroups/g", {{"name", "g"}});
  const json cfg = {{"group", "https://compute.example/compute/v1/projects/q/zones/y/instanceGroups/g"},
                    {"name", "http"},
                    {"port", 80}};
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.h->Attr("group"), "g");
  EXPECT_EQ(f.h->Attr("zone"), "y");
  EXPECT_EQ(f.h->Attr("project"), "q");
  EXPECT_EQ(f.h->State()->id, "projects/q/zones/y/instanceGroups/g/80/http");
  EXPECT_EQ((*f.cloud->Resource("compute/v1/projects/q/zones/y/instanceGroups/g"))["namedPorts"],
            (json{{{"name", "http"}, {"port", 80}}}));
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << "the link and the stored name are one group";

  // A group of the same name elsewhere is another group: the port moves.
  struct Case {
    const char* group;
    bool replaces;
  };
  // The stored group is g in zone y of project q. A path without a project still counts as that
  // group, while another zone, project or name forces a replacement.
  const Case cases[] = {
      {"zones/y/instanceGroups/g", false},
      {"projects/q/zones/y/instanceGroups/g", false},
      {"https://compute.example/compute/beta/projects/q/zones/x/instanceGroups/g", true},
      {"projects/p/zones/y/instanceGroups/g", true},
      {"zones/x/instanceGroups/g", true},
      {"h", true},
  };
  // The plan reads the group a new port would be added to, as the create
  // does: each other group is there.
  for (const char* other : {"projects/q/zones/x/instanceGroups/g", "projects/p/zones/y/instanceGroups/g",
                            "projects/p/zones/x/instanceGroups/g", "projects/p/zones/z/instanceGroups/h"})
    if (!f.cloud->Resource(std::string("compute/v1/") + other))
      f.cloud->Put(std::string("compute/v1/") + other, {{"name", std::string(other).substr(std::string(other).rfind('/') + 1)}});
  for (const Case& c : cases) {
    json moved = cfg;
    moved["group"] = c.group;
    auto plan = f.h->Plan(moved);
    ASSERT_TRUE(plan) << c.group << ": " << plan.error().What();
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << c.group;
    // No case may end as an update in place: the plan is either empty or a replacement.
    EXPECT_EQ(plan->Empty(), !c.replaces) << c.group;
  }
}

TEST_F(NamedPort, DeletesItsOwnEntryAndForgetsOneRemovedOutside) {
  PutGroup({{{"name", "a"}, {"port", 1}}, {{"name", "b"}, {"port", 2}}, {{"name", "c"}, {"port", 3}}});
  // The short import form is group/port/name, with project and zone filled from the provider.
  ASSERT_TRUE(f.h->Import("g/2/b"));
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/z/instanceGroups/g/2/b");
  EXPECT_EQ(f.h->Get("port"), 2) << "the port of an import id is an integer";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(Writes().size(), 1u);
  // Request 0 is the read of the list and request 1 the write, which must carry the entries a and
  // c that stay.
  EXPECT_EQ(json::parse(f.cloud->Requests()[1].body),
            (json{{"namedPorts", {{{"name", "a"}, {"port", 1}}, {{"name", "c"}, {"port", 3}}}}}));
  EXPECT_EQ(Ports(), (json{{{"name", "a"}, {"port", 1}}, {{"name", "c"}, {"port", 3}}}));

  // An entry that went outside: a read forgets it, a delete sends nothing.
  ASSERT_TRUE(f.h->Import("g/3/c"));
  // Entry c disappears behind the harness's back while its state still names it.
  PutGroup({{{"name", "a"}, {"port", 1}}});
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(Writes().empty());
  ASSERT_TRUE(f.h->Import("g/1/a"));
  PutGroup(nullptr);  // a group without the list matches nothing
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

TEST_F(NamedPort, TwoCreatesOnOneGroupAtOnceBothSurvive) {
  PutGroup(json::array());
  // The first list read is held back: without the group's lock the second
  // create would read the same empty list and one entry would be lost.
  f.cloud->Script({.http_method = "GET", .path = "/" + std::string(kGroup)},
                  {.status = 200, .body = json{{"name", "g"}, {"namedPorts", json::array()}}.dump(),
                   .delay = std::chrono::milliseconds(100)});
  platform::vz::Harness other = Another();
  // Each thread writes its own result, and both are read only after the joins.
  platform::Result<platform::vz::InstanceDiff> a, b;
  std::thread t1([&] { a = f.h->Apply({{"group", "g"}, {"name", "a"}, {"port", 1}}); });
  // The second starts once the first has asked for the list.
  std::thread t2([&] {
    while (f.cloud->Requests().empty()) std::this_thread::yield();
    b = other.Apply({{"group", "g"}, {"name", "b"}, {"port", 2}});
  });
  t1.join();
  t2.join();
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  // A lost update would leave one entry, so the count is enough and the order does not matter.
  ASSERT_EQ(Ports().size(), 2u) << Ports().dump();
}

}  // namespace
}  // namespace provider::instances
