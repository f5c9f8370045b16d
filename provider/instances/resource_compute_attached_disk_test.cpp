/*
 * Drives the attached-disk resource through plan, apply, import, refresh and destroy against a
 * fake compute service, then checks the requests that service recorded and the state the harness
 * holds. Tests that reach the service seed the instance record first, because its disks list
 * decides whether a disk counts as attached. Rewriting or removing that record between two harness
 * calls plays the part of a change made outside the resource. The request log is cleared after
 * setup, so counts and positions refer to the step being tested.
 */
#include "provider/instances/resource_compute_attached_disk.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/instances/instance_cloud_test_support.h"

namespace provider::instances {
namespace {

using cloudtest::json;

class AttachedDisk : public cloudtest::InstanceCloudTest {
 protected:
  // Writes the whole instance record, with no disks by default. Calling it again without disks is
  // therefore how a test makes an attached disk vanish behind the resource's back.
  void PutInstance(const std::string& project, json disks = json::array()) {
    cloud->Put("compute/v1/projects/" + project + "/zones/z/instances/i",
               {{"name", "i"},
                {"selfLink", cloud->URL() + "compute/v1/projects/" + project + "/zones/z/instances/i"},
                {"disks", std::move(disks)}});
  }
  const std::string instancePath = "compute/v1/projects/p/zones/z/instances/i";
};

TEST_F(AttachedDisk, AttachesByTheDisksLinkAndReadsItBack) {
  const struct {
    const char* name;
    json config;
    json body;
  } cases[] = {
      {"bare names",
       {{"instance", "i"}, {"disk", "d"}},
       {{"source", "projects/p/zones/z/disks/d"}, {"mode", "READ_WRITE"}}},
      {"regional link",
       {{"instance", "i"}, {"disk", "projects/p/regions/r/disks/d"}, {"mode", "READ_ONLY"}},
       {{"source", "projects/p/regions/r/disks/d"}, {"mode", "READ_ONLY"}}},
      {"zonal link in another project",
       {{"instance", "projects/p/zones/z/instances/i"}, {"disk", "projects/q/zones/y/disks/d"}, {"device_name", "x"}},
       {{"source", "projects/q/zones/y/disks/d"}, {"mode", "READ_WRITE"}, {"deviceName", "x"}}},
      {"a name with regions in it is zonal",
       {{"instance", "i"}, {"disk", "regions-backup"}},
       {{"source", "projects/p/zones/z/disks/regions-backup"}, {"mode", "READ_WRITE"}}},
      // The zone's name goes into the paths; the forms plan nothing after.
      {"zone as a link",
       {{"instance", "i"}, {"disk", "d"}, {"zone", cloud->URL() + "compute/v1/projects/p/zones/z"}},
       {{"source", "projects/p/zones/z/disks/d"}, {"mode", "READ_WRITE"}}},
      {"zone as a path",
       {{"instance", "i"}, {"disk", "d"}, {"zone", "projects/p/zones/z"}},
       {{"source", "projects/p/zones/z/disks/d"}, {"mode", "READ_WRITE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an instance without disks, so an attachment made by the previous case
    // cannot satisfy this one.
    PutInstance("p");
    cloud->ClearRequests();
    platform::vz::Harness h = HarnessFor("zentara_compute_attached_disk");
    auto applied = h.Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().Message();
    ASSERT_EQ(Sent("instances.attachDisk").size(), 1u);
    EXPECT_EQ(Sent("instances.attachDisk")[0], c.body);
    const std::string disk = c.config["disk"];
    // For a bare name rfind returns npos, and npos + 1 wraps to 0, so "d" is taken whole. For
    // "projects/p/regions/r/disks/d" the text after the last slash is "d" as well, so the id ends
    // in the disk's name in both cases.
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i/" + disk.substr(disk.rfind('/') + 1));
    EXPECT_EQ(h.Attr("instance"), "projects/p/zones/z/instances/i");
    EXPECT_EQ(h.Attr("disk"), c.body["source"].get<std::string>());
    EXPECT_EQ(h.Attr("zone"), "z");
    // The state now holds the expanded links while the configuration still has its short forms. An
    // empty plan shows that the two compare as equal.
    auto again = h.Plan(c.config);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty());
  }
}

TEST_F(AttachedDisk, RefusesALowerCaseModeAtPlan) {
  platform::vz::Harness h = HarnessFor("zentara_compute_attached_disk");
  // No instance is seeded here: the refusal has to come from validating the value, before anything
  // is sent.
  EXPECT_FALSE(h.Plan({{"instance", "i"}, {"disk", "d"}, {"mode", "read_only"}}));
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(AttachedDisk, DetachesAndForgetsWhatIsGone) {
  const json attached = {{"source", cloud->URL() + "compute/v1/projects/p/zones/z/disks/d"},
                         {"deviceName", "persistent-disk-1"},
                         {"mode", "READ_WRITE"}};

  // Detached through the device name the instance reports.
  PutInstance("p", json::array({attached}));
  platform::vz::Harness h = HarnessFor("zentara_compute_attached_disk");
  ASSERT_TRUE(h.Import("p/z/i/d"));
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i/d");
  EXPECT_EQ(h.Attr("device_name"), "persistent-disk-1");
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  ASSERT_EQ(Trace().size(), 3u);  // read, detach, one poll
  EXPECT_EQ(Trace()[1], "POST projects/p/zones/z/instances/i/detachDisk");
  // Index 1 is the detach, the same position as in the trace above; index 0 is the read that finds
  // the device name.
  const auto query = cloud->Requests()[1].query;
  const auto device = query.find("deviceName");
  ASSERT_NE(device, query.end());
  EXPECT_EQ(device->second, "persistent-disk-1");

  // No longer attached: the read forgets it, a delete sends nothing.
  PutInstance("p", json::array({attached}));
  platform::vz::Harness gone = HarnessFor("zentara_compute_attached_disk");
  ASSERT_TRUE(gone.Apply({{"instance", "i"}, {"disk", "d"}, {"device_name", "persistent-disk-1"}}));
  PutInstance("p");
  ASSERT_TRUE(gone.Refresh());
  EXPECT_FALSE(gone.Exists());

  // There is no refresh between the change and the destroy here, so the state still claims an
  // attachment and the delete has to find out by itself that there is nothing to detach.
  platform::vz::Harness detached = HarnessFor("zentara_compute_attached_disk");
  PutInstance("p", json::array({attached}));
  ASSERT_TRUE(detached.Import("projects/p/zones/z/instances/i/d"));
  PutInstance("p");
  cloud->ClearRequests();
  ASSERT_TRUE(detached.Destroy());
  EXPECT_EQ(Sent("instances.detachDisk").size(), 0u);

  // The instance is gone: the read forgets it, a delete succeeds.
  PutInstance("p", json::array({attached}));
  platform::vz::Harness orphan = HarnessFor("zentara_compute_attached_disk");
  ASSERT_TRUE(orphan.Import("p/z/i/d"));
  cloud->Remove(instancePath);
  platform::Status destroyed = orphan.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  // The import has to find the disk on a live instance, so the record is put back before it is
  // removed a second time.
  PutInstance("p", json::array({attached}));
  ASSERT_TRUE(orphan.Import("p/z/i/d"));
  cloud->Remove(instancePath);
  ASSERT_TRUE(orphan.Refresh());
  EXPECT_FALSE(orphan.Exists());
}

}  // namespace
}  // namespace provider::instances
