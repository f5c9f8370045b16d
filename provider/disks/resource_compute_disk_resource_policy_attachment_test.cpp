/*
 * Drives both attachment types through plan, apply, refresh, import and destroy against a
 * simulated cloud, and checks the bodies sent and the state left behind. The zonal tests share a
 * fixture that is built anew for each of them, while the regional test starts its own. A disk is
 * put into the cloud before an attachment is applied or imported, since the attachment exists only
 * as an entry in that disk's list.
 */
#include "provider/disks/resource_compute_disk_resource_policy_attachment.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/disks/disk_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;

// The path in "disk" is where the parts of "cfg" lead once the provider's project p is added, so
// the two must change together. A failed assertion in SetUp keeps the test body from running.
class PolicyAttachment : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeDiskResourcePolicyAttachment)); }
  core::EngineFixture f;
  const std::string disk = "compute/v1/projects/p/zones/north1-b/disks/d";
  const json cfg = {{"disk", "d"}, {"zone", "north1-b"}, {"name", "daily"}};
};

TEST_F(PolicyAttachment, AddsThePolicyLinkAndFindsItByName) {
  // The disk already holds another policy, so finding the attachment must go by name and not by
  // mere presence of an entry.
  f.cloud->Put(disk, {{"name", "d"}, {"resourcePolicies", {"projects/p/regions/north1/resourcePolicies/other"}}});
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  // Only the new link is sent, not the list the disk already had, and the region north1 comes from
  // the zone north1-b.
  EXPECT_EQ(f.Sent("disks.addResourcePolicies"),
            (json{{"resourcePolicies", {"projects/p/regions/north1/resourcePolicies/daily"}}}));
  EXPECT_EQ(f.h->State()->id, "p/north1-b/d/daily");
  EXPECT_EQ(f.h->Attr("name"), "daily");
  // An empty second plan shows that what is read back equals the configuration.
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // A policy listed by its full link matches by its last segment.
  const std::string host(platform::constants::ComputeSelfLinkHost);
  f.cloud->Put(disk, {{"name", "d"},
                      {"resourcePolicies", {"https://" + host + "/compute/v1/projects/p/regions/north1/resourcePolicies/daily"}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Sent("disks.removeResourcePolicies"),
            (json{{"resourcePolicies", {"projects/p/regions/north1/resourcePolicies/daily"}}}));

  // A disk without policies holds no attachment.
  f.cloud->Put(disk, {{"name", "d"}});
  // The import itself succeeds; the missing entry shows in the resource not existing afterwards.
  ASSERT_TRUE(f.h->Import("p/north1-b/d/daily"));
  EXPECT_FALSE(f.h->Exists());
}

// The two refusals come at different steps: the short zone when apply builds the body, the linked
// name already in the plan's validation.
TEST_F(PolicyAttachment, RefusesABadZoneOrALinkedNameBeforeAnyRequest) {
  auto shortZone = f.h->Apply({{"disk", "d"}, {"zone", "z"}, {"name", "daily"}});
  ASSERT_FALSE(shortZone);
  EXPECT_NE(shortZone.error().Message().find("invalid zone \"z\", unable to infer region from zone"),
            std::string::npos)
      << shortZone.error().Message();
  auto linked = f.h->Plan({{"disk", "d"}, {"name", "projects/p/regions/north1/resourcePolicies/daily"}});
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().Message().find("\"name\""), std::string::npos) << linked.error().Message();
  // Covers both attempts, so neither may even have read the disk.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST_F(PolicyAttachment, ADiskOfAnotherProjectOrZoneIsAnotherDisk) {
  f.cloud->Put(disk, {{"name", "d"}});
  ASSERT_TRUE(f.h->Apply(cfg));
  const std::string host(platform::constants::ComputeSelfLinkHost);
  // The first three texts spell the attached disk in longer forms, one through another API
  // version. The last three each change one part, the project or the zone, and keep the name d, so
  // a comparison by name alone would pass them wrongly.
  const struct {
    std::string disk;
    bool same;
  } cases[] = {
      {"zones/north1-b/disks/d", true},
      {"projects/p/zones/north1-b/disks/d", true},
      {"https://" + host + "/compute/beta/projects/p/zones/north1-b/disks/d", true},
      {"projects/o/zones/north1-b/disks/d", false},
      {"https://" + host + "/compute/v1/projects/p/zones/north1-c/disks/d", false},
      {"zones/north1-c/disks/d", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    json moved = cfg;
    moved["disk"] = c.disk;
    // Earlier steps have sent requests of their own, so the count is taken anew for each case.
    const size_t before = f.cloud->Requests().size();
    auto plan = f.h->Plan(moved);
    if (c.same) {
      ASSERT_TRUE(plan) << plan.error().Message();
      EXPECT_TRUE(plan->Empty());
    } else {
      // The attachment's URLs place the disk in its own project and zone:
      // another disk is refused before anything is sent.
      ASSERT_FALSE(plan);
      EXPECT_NE(plan.error().Message().find("disk"), std::string::npos) << plan.error().Message();
      EXPECT_EQ(f.cloud->Requests().size(), before);
    }
  }
}

TEST_F(PolicyAttachment, RemovalFromAGoneDiskSucceeds) {
  f.cloud->Put(disk, {{"name", "d"}});
  ASSERT_TRUE(f.h->Apply(cfg));
  // The disk disappears behind the provider's back, and its policy list with it: the destroy has
  // nothing left to remove and must not fail on that.
  f.cloud->Remove(disk);
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

TEST_F(PolicyAttachment, ImportTakesEveryFormWithTheProvidersDefaults) {
  const std::string linked = "projects/p/regions/north1/resourcePolicies/daily";
  // The two-character zone z2 would be too short to infer a region from, but an import builds no
  // policy link. The link's region also differs from the zone, as only the name is matched.
  f.cloud->Put("compute/v1/projects/o/zones/z2/disks/d2", {{"name", "d2"}, {"resourcePolicies", {linked}}});
  f.cloud->Put("compute/v1/projects/p/zones/z3/disks/d3", {{"name", "d3"}, {"resourcePolicies", {linked}}});
  f.cloud->Put("compute/v1/projects/p/zones/north1-a/disks/d1", {{"name", "d1"}, {"resourcePolicies", {linked}}});
  // Missing parts come from the provider: "z3/d3/daily" gets project p, and "d1/daily" gets zone
  // north1-a as well.
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/zones/z2/disks/d2/daily", "o/z2/d2/daily"},
      {"o/z2/d2/daily", "o/z2/d2/daily"},
      {"z3/d3/daily", "p/z3/d3/daily"},
      {"d1/daily", "p/north1-a/d1/daily"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(f.h->Exists());
    EXPECT_EQ(f.h->State()->id, c.want);
    EXPECT_EQ(f.h->Attr("name"), "daily");
  }
}

// A one-letter region is accepted and goes into the policy link whole, where a one-letter zone is
// refused.
TEST(RegionPolicyAttachment, TakesARegionOfAnyLength) {
  core::EngineFixture f;
  ASSERT_TRUE(disktest::StartDisk(f, kComputeRegionDiskResourcePolicyAttachment));
  f.cloud->Put("compute/v1/projects/p/regions/r/disks/d", {{"name", "d"}});
  auto applied = f.h->Apply({{"disk", "d"}, {"region", "r"}, {"name", "daily"}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("disks.addResourcePolicies"),
            (json{{"resourcePolicies", {"projects/p/regions/r/resourcePolicies/daily"}}}));
  EXPECT_EQ(f.h->State()->id, "p/r/d/daily");
  // This disk lies in the provider's default region, so the short import form below can find it.
  // The import replaces the state of the attachment in region r.
  f.cloud->Put("compute/v1/projects/p/regions/north1/disks/d",
               {{"name", "d"}, {"resourcePolicies", {"projects/p/regions/north1/resourcePolicies/daily"}}});
  ASSERT_TRUE(f.h->Import("d/daily"));
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "p/north1/d/daily") << "the provider's region";

  // Neither plan names a region. The first text carries project o against the p in the id, while
  // the second lacks a project, gets p and names the same disk.
  auto moved = f.h->Plan({{"disk", "projects/o/regions/north1/disks/d"}, {"name", "daily"}});
  EXPECT_FALSE(moved) << "a disk of another project is another disk";
  auto same = f.h->Plan({{"disk", "regions/north1/disks/d"}, {"name", "daily"}});
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());
}

}  // namespace
}  // namespace provider::disks
