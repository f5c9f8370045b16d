/*
 * Drives the regional disk's descriptor through plan, apply, refresh, destroy and import against a
 * fake cloud. Records are put straight into the cloud to play changes made outside the engine, and
 * the recorded requests show what was really sent. A fresh fixture serves each test, but within
 * one test the state and the request log carry over from step to step, so the order of the steps
 * matters.
 */
#include <gtest/gtest.h>

#include "provider/disks/disk_test_support.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::disks {
namespace {

using disktest::Paths;
using nlohmann::json;

class RegionalDisk : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a disk resource that never
  // started.
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeRegionDisk)); }
  // The result ends in a slash, so callers append "projects/..." directly.
  std::string Root() const { return f.cloud->URL() + "compute/v1/"; }
  core::EngineFixture f;
};

TEST_F(RegionalDisk, TakesExactlyTwoReplicaZonesSentAsGlobalLinks) {
  // One zone and three zones lie on either side of the only count allowed, two.
  for (const json& zones : {json{"north1-a"}, json{"north1-a", "north1-b", "north1-c"}}) {
    SCOPED_TRACE(zones.dump());
    EXPECT_FALSE(f.h->Plan({{"name", "d"}, {"replica_zones", zones}}));
  }
  // The zone count is checked while planning, so a bad list is refused without a single request.
  EXPECT_TRUE(f.cloud->Requests().empty());

  const json config = {{"name", "d"}, {"replica_zones", {"north1-a", "north1-b"}}, {"size", 100}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("disks.create");
  EXPECT_EQ(sent["replicaZones"], (json{"projects/p/global/zones/north1-a", "projects/p/global/zones/north1-b"}));
  // The config names no type: the default fills in pd-standard and the encoder turns it into a
  // regional link.
  EXPECT_EQ(sent["type"], "projects/p/regions/north1/diskTypes/pd-standard");
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/north1/disks/d");

  // The cloud answers with the zones' links: the names cause no change.
  const std::string path = "compute/v1/projects/p/regions/north1/disks/d";
  json stored = *f.cloud->Resource(path);
  // These links differ from the ones sent, which had "global" in the path; only the zone name at
  // the end is the same.
  stored["replicaZones"] = {Root() + "projects/p/zones/north1-a", Root() + "projects/p/zones/north1-b"};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // This is planned and never applied, so the stored size is still 100 when the next step grows it
  // to 150.
  auto shrink = f.h->Plan({{"name", "d"}, {"replica_zones", {"north1-a", "north1-b"}}, {"size", 10}});
  ASSERT_TRUE(shrink);
  EXPECT_TRUE(shrink->RequiresNew());
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"replica_zones", {"north1-a", "north1-b"}}, {"size", 150}}));
  ASSERT_EQ(f.Calls("disks.resize").size(), 1u);
  // A recorded path begins with a slash, while the keys used to store and find resources do not.
  EXPECT_EQ(f.Calls("disks.resize").at(0).path, "/" + path + "/resize");
}

// Both instances are called "vm", so a detach that took its zone from anywhere but the instance's
// own link would hit the wrong path or the same one twice.
TEST_F(RegionalDisk, DeleteDetachesEachUserInItsOwnInstancesZone) {
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"replica_zones", {"north1-a", "north1-b"}}}));
  const std::string path = "compute/v1/projects/p/regions/north1/disks/d";
  const std::string self = Root() + "projects/p/regions/north1/disks/d";
  std::vector<std::string> users;
  for (const char* zone : {"north1-a", "north1-b"}) {
    const std::string vm = std::string("compute/v1/projects/p/zones/") + zone + "/instances/vm";
    f.cloud->Put(vm, {{"name", "vm"},
                      {"zone", Root() + "projects/p/zones/" + zone},
                      {"disks", {{{"source", self}, {"deviceName", "shared"}}}}});
    // The first 11 characters are "compute/v1/", which Root() already supplies; keeping them would
    // double that part of the link.
    users.push_back(Root() + vm.substr(11));
  }
  json stored = *f.cloud->Resource(path);
  // The users are added after the apply, so Destroy can learn of them only by asking the cloud.
  stored["users"] = users;
  f.cloud->Put(path, stored);
  // Drops the requests made by the apply, leaving only those of Destroy to be checked.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  std::vector<std::string> detaches;
  for (const auto& r : f.Calls("instances.detachDisk")) detaches.push_back(r.path);
  EXPECT_EQ(detaches, (std::vector<std::string>{"/compute/v1/projects/p/zones/north1-a/instances/vm/detachDisk",
                                                "/compute/v1/projects/p/zones/north1-b/instances/vm/detachDisk"}));
  EXPECT_FALSE(f.cloud->Resource(path));

  // A regional disk already gone: one read, nothing else.
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"replica_zones", {"north1-a", "north1-b"}}}));
  f.cloud->Remove(path);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Paths(f), (std::vector<std::string>{"GET projects/p/regions/north1/disks/d"}));
}

TEST_F(RegionalDisk, ImportTakesEveryFormWithTheProvidersDefaults) {
  f.cloud->Put("compute/v1/projects/o/regions/r2/disks/d2", {{"name", "d2"}, {"region", "r2"}});
  f.cloud->Put("compute/v1/projects/p/regions/r3/disks/d3", {{"name", "d3"}, {"region", "r3"}});
  f.cloud->Put("compute/v1/projects/p/regions/north1/disks/d1", {{"name", "d1"}, {"region", "north1"}});
  // The shorter the id, the more the provider fills in: "r3/d3" takes only project p, and "d1"
  // takes project p and region north1 as well.
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/regions/r2/disks/d2", "projects/o/regions/r2/disks/d2"},
      {"o/r2/d2", "projects/o/regions/r2/disks/d2"},
      {"r3/d3", "projects/p/regions/r3/disks/d3"},
      {"d1", "projects/p/regions/north1/disks/d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want);
  }
}

}  // namespace
}  // namespace provider::disks
