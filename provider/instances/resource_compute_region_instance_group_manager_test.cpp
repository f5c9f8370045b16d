/*
 * Runs the regional manager type through plan, apply, refresh, destroy and import against a fake
 * cloud, checking both the requests sent and the state left behind. A test builds its
 * configuration with RegionalManager, hands it to a harness for kRegionalType, and then looks at
 * the cloud's record of calls. The cloud is shared by the harnesses of a test and keeps what
 * earlier steps stored, so a step that counts its own writes clears the record first. Tests also
 * edit, remove or script the cloud's objects directly to play a service that answers differently
 * or fails.
 */
#include "provider/instances/resource_compute_region_instance_group_manager.h"

#include <gtest/gtest.h>

#include "provider/instances/instance_group_manager_test_support.h"

namespace provider::instances::igmtest {
namespace {

constexpr const char* kRegionalType = "zentara_compute_region_instance_group_manager";
// The last segment is the zone name "r-b", so this link and the bare name must count as the same
// zone.
constexpr const char* kZoneLink = "https://h/compute/v1/projects/p/zones/r-b";

json RegionalManager(json extra = json::object()) {
  json c = {{"name", "g"},
            {"base_instance_name", "vm"},
            {"region", "r"},
            {"version", {{{"instance_template", "projects/p/global/instanceTemplates/t"}}}}};
  // update replaces whole top-level members: an extra "version" takes the place of the default
  // block and is not merged into it.
  c.update(extra);
  return c;
}

class RegionalManagerTest : public ManagerCloudTest {};

TEST_F(RegionalManagerTest, DistributionZonesAreNamesWhateverTheirForm) {
  EXPECT_EQ(hashZoneFromSelfLinkOrResourceName("r-b"), hashZoneFromSelfLinkOrResourceName(kZoneLink));
  EXPECT_NE(hashZoneFromSelfLinkOrResourceName("r-b"), hashZoneFromSelfLinkOrResourceName("r-c"));

  auto h = HarnessFor(kRegionalType);
  // Three entries go in, but the set hashes the name and the link alike, so two zones come out:
  // r-b and r-c.
  ASSERT_TRUE(h.Apply(RegionalManager({{"distribution_policy_zones", {"r-b", kZoneLink, "r-c"}}})));
  std::vector<json> sent = Sent("instanceGroupManagers.create");
  ASSERT_EQ(sent.size(), 1u);
  json zones = sent[0]["distributionPolicy"]["zones"];
  ASSERT_EQ(zones.size(), 2u) << "a name and a link ending in it are one zone: " << zones.dump();
  for (const json& z : zones) EXPECT_TRUE(z["zone"] == "zones/r-b" || z["zone"] == "zones/r-c") << z.dump();
  // The configuration gives neither a size nor an update policy, yet the create carries an
  // explicit 0 and an empty object.
  EXPECT_EQ(sent[0]["targetSize"], 0);
  EXPECT_EQ(sent[0]["updatePolicy"], json::object());
  EXPECT_EQ(Attr(h, "region"), "r");
  EXPECT_EQ(Attr(h, "distribution_policy_zones.#"), "2");

  // A link alone sends the zone's name.
  EXPECT_EQ(expandDistributionPolicy(json::array({kZoneLink})), (json{{"zones", {{{"zone", "zones/r-b"}}}}}));
  // An empty set yields no policy at all, not a policy with an empty zone list.
  EXPECT_EQ(expandDistributionPolicy(json::array()), std::nullopt);
  auto plan = h.Plan(RegionalManager({{"distribution_policy_zones", {kZoneLink, "r-c"}}}));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "the link names the stored zone";
}

// The service keeps one delete rule per device: two blocks of one device
// would be planned again after every apply, so the plan refuses them.
TEST_F(RegionalManagerTest, OneDeviceGivenTwoDeleteRulesIsRefusedAtPlan) {
  auto h = HarnessFor(kRegionalType);
  auto plan = h.Plan(RegionalManager({{"stateful_disk",
                               {{{"device_name", "data"}, {"delete_rule", "NEVER"}},
                                {{"device_name", "data"}, {"delete_rule", "ON_PERMANENT_INSTANCE_DELETION"}}}}}));
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error().Message().find("\"data\" is given more than once"), std::string::npos)
      << plan.error().Message();
  // The refusal comes from the plan alone, before anything reaches the service.
  EXPECT_TRUE(cloud->Requests().empty());
  // The same rule on two different devices is accepted: the device name is what must be unique,
  // not the rule.
  plan = h.Plan(RegionalManager({{"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "NEVER"}},
                                          {{"device_name", "logs"}, {"delete_rule", "NEVER"}}}}}));
  EXPECT_TRUE(plan) << plan.error().Message();
}

// The service's delete rules are upper-case names: a rule written in any
// case goes out as the service names it, and the read-back plans nothing.
TEST_F(RegionalManagerTest, ADeleteRuleGoesOutAsTheServiceNamesIt) {
  const json disks = {{"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "never"}},
                                         {{"device_name", "logs"}, {"delete_rule", "On_Permanent_Instance_Deletion"}}}}};
  auto h = HarnessFor(kRegionalType);
  ASSERT_TRUE(h.Apply(RegionalManager(disks)));
  std::vector<json> sent = Sent("instanceGroupManagers.create");
  ASSERT_EQ(sent.size(), 1u);
  // Disks go out as a map keyed by device name, which has room for just one rule per device.
  EXPECT_EQ(sent[0]["statefulPolicy"]["preservedState"]["disks"],
            (json{{"data", {{"autoDelete", "NEVER"}}}, {"logs", {{"autoDelete", "ON_PERMANENT_INSTANCE_DELETION"}}}}));
  // The configuration still says "never" where the service's form is "NEVER"; the plan must treat
  // them as equal, or each apply would be followed by another change.
  auto plan = h.Plan(RegionalManager(disks));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
  // Ignoring case does not admit other words: an unknown rule fails the apply.
  EXPECT_FALSE(
      h.Apply(RegionalManager({{"stateful_disk", {{{"device_name", "data"}, {"delete_rule", "sometimes"}}}}})));
}

TEST_F(RegionalManagerTest, AnEmptyRedistributionTypeIsTheDefault) {
  auto policy = [](const char* redistribution) {
    return json{{"update_policy",
                 {{{"minimal_action", "RESTART"}, {"type", "PROACTIVE"}, {"instance_redistribution_type", redistribution}}}}};
  };
  auto h = HarnessFor(kRegionalType);
  ASSERT_TRUE(h.Apply(RegionalManager(policy("NONE"))));
  EXPECT_EQ(Sent("instanceGroupManagers.create")[0]["updatePolicy"]["instanceRedistributionType"], "NONE");
  // The service answers with its default.
  json stored = *cloud->Resource(std::string(kRegional) + "g");
  // NONE was applied, so the stored object is rewritten and refreshed to get PROACTIVE into the
  // state; the plans below compare against that value.
  stored["updatePolicy"]["instanceRedistributionType"] = "PROACTIVE";
  cloud->Put(std::string(kRegional) + "g", stored);
  ASSERT_TRUE(h.Refresh());
  for (const char* same : {"", "PROACTIVE"}) {
    auto plan = h.Plan(RegionalManager(policy(same)));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << '"' << same << '"';
  }
  // An explicit NONE still differs from the stored PROACTIVE, so the leniency towards an empty
  // value does not hide a real change.
  auto plan = h.Plan(RegionalManager(policy("NONE")));
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->Empty());
}

TEST_F(RegionalManagerTest, UpdateOrderAndMessages) {
  const json start = RegionalManager({{"target_size", 1}});
  auto h = HarnessFor(kRegionalType);
  ASSERT_TRUE(h.Apply(start));
  // Drops the create from the record, so that Writes shows the update's calls alone.
  cloud->ClearRequests();
  json changed = RegionalManager(
      {{"target_size", 4}, {"version", {{{"instance_template", "projects/p/global/instanceTemplates/t2"}}}}});
  ASSERT_TRUE(h.Apply(changed));
  // The patch with template t2 must precede the resize from 1 to 4; in the reverse order the group
  // would grow while its manager still named template t.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"instanceGroupManagers.patch", "regionInstanceGroupManagers.resize"}));
  EXPECT_EQ(Attr(h, "target_size"), "4");

  // The version is the one already applied, so the size, 4 to 6, is the only change and the
  // scripted failure hits the resize.
  cloud->Script({.method = "regionInstanceGroupManagers.resize"}, Answer::Error(400, "no capacity"));
  auto applied = h.Apply(RegionalManager({{"target_size", 6}, {"version", changed["version"]}}));
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("Error resizing RegionInstanceGroupManager: "), std::string::npos)
      << applied.error().Message();
  // The failed size is not recorded: the state keeps 4, so a later plan for 6 still sees a
  // difference.
  EXPECT_EQ(Attr(h, "target_size"), "4");

  cloud->ClearRequests();
  // Size 4 matches the state kept after the failure and the template is unchanged, which leaves
  // the named ports as the only write. They are set on the instance group, not through a patch of
  // the manager.
  ASSERT_TRUE(h.Apply(RegionalManager(
      {{"target_size", 4}, {"version", changed["version"]}, {"named_port", {{{"name", "http"}, {"port", 80}}}}})));
  EXPECT_EQ(Writes(), (std::vector<std::string>{"regionInstanceGroups.setNamedPorts"}));
  EXPECT_EQ(Sent("regionInstanceGroups.setNamedPorts")[0], (json{{"namedPorts", {{{"name", "http"}, {"port", 80}}}}}));
}

TEST_F(RegionalManagerTest, DeleteOfAGoneManagerSucceeds) {
  auto h = HarnessFor(kRegionalType);
  ASSERT_TRUE(h.Apply(RegionalManager()));
  // The object vanishes behind the harness, whose state still holds it, so the destroy meets a
  // manager that is already gone.
  cloud->Remove(std::string(kRegional) + "g");
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_TRUE(!h.State() || h.State()->Empty());

  ASSERT_TRUE(h.Apply(RegionalManager()));
  // A 403 does not mean the manager is gone, so unlike the case above it must surface as an error
  // with the type's own prefix.
  cloud->Script({.method = "instanceGroupManagers.delete"}, Answer::Error(403, "denied"));
  destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_NE(destroyed.error().Message().find("Error deleting region instance group manager: "), std::string::npos);
}

TEST_F(RegionalManagerTest, ImportForms) {
  for (const char* id : {"projects/p/regions/r/instanceGroupManagers/g", "p/r/g", "r/g", "g"}) {
    // The test framework has already run SetUp once; calling it again for each id starts every
    // pass the way a separate test would start.
    SetUp();
    auto maker = HarnessFor(kRegionalType);
    ASSERT_TRUE(maker.Apply(RegionalManager()));
    // A second harness has no state from the create, so what is checked below comes from the
    // import.
    auto h = HarnessFor(kRegionalType);
    platform::Status imported = h.Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    // Shorter forms leave out the project, or both project and region, yet they must all end in
    // the same full id.
    EXPECT_EQ(h.State()->id, "projects/p/regions/r/instanceGroupManagers/g") << id;
    // The configuration never sets this attribute; the import must still leave it as "false".
    EXPECT_EQ(Attr(h, "wait_for_instances"), "false") << id;
  }
}

}  // namespace
}  // namespace provider::instances::igmtest
