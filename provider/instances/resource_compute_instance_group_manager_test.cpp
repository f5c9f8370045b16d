#include "provider/instances/resource_compute_instance_group_manager.h"

#include <gtest/gtest.h>

#include "provider/instances/instance_group_manager_test_support.h"

namespace provider::instances::igmtest {
namespace {

using namespace std::chrono_literals;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Match;
using torvane_testing::fakecloud::OperationScript;

constexpr const char* kType = "zentara_compute_instance_group_manager";

json Manager(json extra = json::object()) {
  json c = {{"name", "g"},
            {"base_instance_name", "vm"},
            {"version", {{{"name", "primary"}, {"instance_template", "projects/p/global/instanceTemplates/t"}}}}};
  c.update(extra);
  return c;
}

class ZonalManagerTest : public ManagerCloudTest {};

TEST_F(ZonalManagerTest, CreateSendsTheConvertedRecord) {
  auto h = HarnessFor(kType);
  ASSERT_TRUE(h.Apply(Manager({{"named_port", {{{"name", "http"}, {"port", 80}}}},
                               {"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "never"}}}}})));
  std::vector<json> sent = Sent("instanceGroupManagers.create");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["targetSize"], 0) << "sent also when not configured";
  EXPECT_EQ(sent[0]["updatePolicy"], json::object());
  EXPECT_EQ(sent[0]["versions"][0]["targetSize"], json::object());
  EXPECT_EQ(sent[0]["namedPorts"], (json{{{"name", "http"}, {"port", 80}}}));
  EXPECT_EQ(sent[0]["statefulPolicy"]["preservedState"]["disks"]["data"]["autoDelete"], "NEVER");
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instanceGroupManagers/g");
  EXPECT_EQ(Attr(h, "zone"), "z");
  EXPECT_NE(Attr(h, "fingerprint"), "");

  // The rule is kept as the API holds it: the lower-case configuration plans nothing.
  auto plan = h.Plan(Manager({{"named_port", {{{"name", "http"}, {"port", 80}}}},
                              {"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "never"}}}}}));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// The service keeps one delete rule per device: two blocks of one device
// would be planned again after every apply, so the plan refuses them.
TEST_F(ZonalManagerTest, OneDeviceGivenTwoDeleteRulesIsRefusedAtPlan) {
  auto h = HarnessFor(kType);
  auto plan = h.Plan(Manager({{"stateful_disk",
                               {{{"device_name", "data"}, {"delete_rule", "NEVER"}},
                                {{"device_name", "data"}, {"delete_rule", "ON_PERMANENT_INSTANCE_DELETION"}}}}}));
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error().Message().find("\"data\" is given more than once"), std::string::npos)
      << plan.error().Message();
  EXPECT_TRUE(cloud->Requests().empty());
  plan = h.Plan(Manager({{"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "NEVER"}},
                                          {{"device_name", "logs"}, {"delete_rule", "NEVER"}}}}}));
  EXPECT_TRUE(plan) << plan.error().Message();
}

TEST_F(ZonalManagerTest, UpdatePatchesThenSetsNamedPortsThenResizes) {
  const json pools = {{"target_pools", {"projects/p/regions/r/targetPools/a"}}};
  const json healing = {{"auto_healing_policies", {{{"health_check", "hc"}, {"initial_delay_sec", 30}}}}};
  const json disks = {{"stateful_disk", {{{"device_name", "data"}}}}};
  json start = Manager({{"target_size", 2}, {"named_port", {{{"name", "http"}, {"port", 80}}}}});
  start.update(pools);
  start.update(healing);
  start.update(disks);
  struct Case {
    const char* what;
    json config;
    std::vector<std::string> writes;
    json patched;  // members of the patch besides the fingerprint (null: no patch)
  };
  const Case cases[] = {
      {"all three",
       [&] {
         json c = start;
         c["target_pools"] = {"projects/p/regions/r/targetPools/b"};
         c["named_port"] = {{{"name", "http"}, {"port", 8080}}};
         c["target_size"] = 3;
         return c;
       }(),
       {"instanceGroupManagers.patch", "instanceGroups.setNamedPorts", "instanceGroupManagers.resize"},
       {{"targetPools", {"projects/p/regions/r/targetPools/b"}}}},
      {"named port alone",
       [&] {
         json c = start;
         c["named_port"] = json::array();
         return c;
       }(),
       {"instanceGroups.setNamedPorts"},
       nullptr},
      {"target size alone",
       [&] {
         json c = start;
         c["target_size"] = 0;
         return c;
       }(),
       {"instanceGroupManagers.resize"},
       nullptr},
      {"emptied lists are sent empty",
       [&] {
         json c = start;
         c.erase("target_pools");
         c.erase("auto_healing_policies");
         c.erase("stateful_disk");
         return c;
       }(),
       {"instanceGroupManagers.patch"},
       {{"targetPools", json::array()}, {"autoHealingPolicies", json::array()}, {"statefulPolicy", json::object()}}},
  };
  for (const Case& c : cases) {
    SetUp();
    auto h = HarnessFor(kType);
    ASSERT_TRUE(h.Apply(start)) << c.what;
    const std::string fingerprint = Attr(h, "fingerprint");
    cloud->ClearRequests();
    auto applied = h.Apply(c.config);
    ASSERT_TRUE(applied) << c.what << ": " << applied.error().Message();
    EXPECT_EQ(Writes(), c.writes) << c.what;
    if (!c.patched.is_null()) {
      json want = c.patched;
      want["fingerprint"] = fingerprint;
      EXPECT_EQ(Sent("instanceGroupManagers.patch").at(0), want) << c.what;
    }
    auto plan = h.Plan(c.config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << c.what << ": the change was applied";
  }
}

TEST_F(ZonalManagerTest, AFailingResizeKeepsTheOldSizeAndTheSavedPorts) {
  auto h = HarnessFor(kType);
  ASSERT_TRUE(h.Apply(Manager({{"target_size", 2}})));
  cloud->Script({.method = "instanceGroupManagers.resize"}, Answer::Error(400, "no capacity"));
  auto applied = h.Apply(Manager({{"target_size", 5}, {"named_port", {{{"name", "http"}, {"port", 80}}}}}));
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("Error updating InstanceGroupManager: "), std::string::npos)
      << applied.error().Message();
  EXPECT_EQ(Attr(h, "target_size"), "2");
  EXPECT_EQ(Attr(h, "named_port.#"), "1");
}

TEST_F(ZonalManagerTest, DeleteOfAGoneManagerSucceeds) {
  auto h = HarnessFor(kType);
  ASSERT_TRUE(h.Apply(Manager()));
  cloud->Remove(std::string(kZonal) + "g");
  cloud->Script({.method = "instanceGroupManagers.delete"}, Answer::Error(404, "not found"));
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_EQ(Count("instanceGroupManagers.delete"), 1) << "a 404 is not retried";

  // Other failures are retried twenty times, two seconds apart.
  ASSERT_TRUE(h.Apply(Manager()));
  cloud->Script({.method = "instanceGroupManagers.delete"}, Answer::Error(400, "busy"), 21);
  cloud->ClearRequests();
  const auto start = clock.Now();
  destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_NE(destroyed.error().Message().find("Error deleting instance group manager: "), std::string::npos);
  EXPECT_EQ(Count("instanceGroupManagers.delete"), 21);
  EXPECT_GE(clock.Now() - start, 40s);
}

TEST_F(ZonalManagerTest, DeleteWaitsAgainWhileTheGroupShrinks) {
  auto h = HarnessFor(kType);
  ASSERT_TRUE(h.Apply(Manager({{"target_size", 3}})));
  cloud->Put("compute/v1/projects/p/zones/z/instanceGroups/g", {{"name", "g"}, {"size", 1}});
  cloud->ScriptOperation({.never = true});
  LogCapture log(3);
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().Message(), "Error, instance group isn't shrinking during delete");
  EXPECT_TRUE(log.Has("[INFO] timeout occurred, but instance group is shrinking (1 < 3)")) << log.All();
  EXPECT_EQ(Count("instanceGroups.get"), 2);
}

TEST_F(ZonalManagerTest, AFailedDeleteWaitOfAnEmptyGroupIsAnError) {
  auto h = HarnessFor(kType);
  ASSERT_TRUE(h.Apply(Manager()));
  cloud->ScriptOperation({.error = json{{"errors", {{{"code", "RESOURCE_IN_USE"}, {"message", "in use"}}}}}});
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_NE(destroyed.error().Message().find("in use"), std::string::npos) << destroyed.error().Message();
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instanceGroupManagers/g");
}

TEST_F(ZonalManagerTest, WithoutAZoneNothingIsSent) {
  auto h = HarnessFor(kType, {{"zone", ""}});
  h.SetState(platform::vz::InstanceState{.id = "projects/p/zones/z/instanceGroupManagers/g",
                                         .attributes = {{"name", "g"}, {"project", "p"}},
                                         .meta = {}});
  const std::string want = "Cannot determine zone";
  platform::Status refreshed = h.Refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_NE(refreshed.error().Message().find(want), std::string::npos) << refreshed.error().Message();
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_NE(destroyed.error().Message().find(want), std::string::npos) << destroyed.error().Message();
  EXPECT_TRUE(cloud->Requests().empty());
}

class StableAfterTest : public ManagerCloudTest {
 public:
  StableAfterTest() { stable_after = 30s; }
};

// The service leaves `isStable: false` out of its answer (and the empty
// `status` with it): the group is not stable yet.
TEST_F(StableAfterTest, ReadsWaitForAStableGroupWhenAsked) {
  auto h = HarnessFor(kType);
  const auto start = clock.Now();
  ASSERT_TRUE(h.Apply(Manager({{"wait_for_instances", true}})));
  EXPECT_GT(Count("instanceGroupManagers.get"), 2);
  EXPECT_GE(cloud->Requests().back().at - start, 30s) << "the last poll saw the stable group";
  EXPECT_LT(clock.Now() - start, 5min) << "within the create time-out";

  const std::string path = std::string(kZonal) + "g";
  auto replace = [&](const json& status) {
    json stored = *cloud->Resource(path);
    stored.erase("status");
    if (!status.is_null()) stored["status"] = status;
    cloud->Remove(path);
    cloud->Put(path, stored);
  };
  // A group that stays without a status is polled until the time-out.
  replace(nullptr);
  cloud->ClearRequests();
  const auto waited = clock.Now();
  platform::Status refreshed = h.Refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_NE(refreshed.error().Message().find("timeout while waiting for state to become 'created'"),
            std::string::npos)
      << refreshed.error().Message();
  EXPECT_GT(Count("instanceGroupManagers.get"), 2);
  EXPECT_GE(clock.Now() - waited, 5min);

  // A status that is no flag ends the wait with an error naming the group.
  replace({{"isStable", "yes"}});
  refreshed = h.Refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_NE(refreshed.error().Message().find("Instance group manager \"g\""), std::string::npos)
      << refreshed.error().Message();
}

TEST_F(StableAfterTest, ImportDoesNotWait) {
  for (const char* id : {"projects/p/zones/z/instanceGroupManagers/g", "p/z/g", "p/g", "g"}) {
    SetUp();
    auto maker = HarnessFor(kType);
    ASSERT_TRUE(maker.Apply(Manager()));
    cloud->ClearRequests();
    auto h = HarnessFor(kType);
    platform::Status imported = h.Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instanceGroupManagers/g") << id;
    EXPECT_EQ(Attr(h, "wait_for_instances"), "false") << id;
    EXPECT_EQ(Count("instanceGroupManagers.get"), 1) << id;
  }
}

TEST_F(ZonalManagerTest, RemovedFieldsAreRefused) {
  struct Case {
    const char* type;
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {kType, "instance_template", "This field has been replaced by `version.instance_template`"},
      {kType, "update_strategy", "This field has been replaced by `update_policy`"},
      {"zentara_compute_region_instance_group_manager", "instance_template",
       "This field has been replaced by `version.instance_template` in 3.0.0"},
      {"zentara_compute_region_instance_group_manager", "update_strategy", "This field is removed."},
  };
  for (const Case& c : cases) {
    auto h = HarnessFor(c.type);
    json config = Manager({{c.key, "x"}});
    if (std::string(c.type) != kType) config["region"] = "r";
    auto plan = h.Plan(config);
    ASSERT_FALSE(plan) << c.type << " " << c.key;
    EXPECT_NE(plan.error().Message().find(c.message), std::string::npos) << plan.error().Message();
  }
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::instances::igmtest
