#include "provider/disks/resource_compute_snapshot.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/disks/disk_test_support.h"
#include "testing/log_capture.h"
#include "provider/core/engine_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;

using provider::core::DebugLog;

// The fake names the snapshot's methods after the collection its create
// goes to.
constexpr char kSetLabels[] = "createSnapshot.setLabels";
constexpr char kSnapshotRawKey[] = "c25hcHNob3Qga2V5IG9mIHRoaXJ0eS10d28gYnl0ZXM=";

class Snapshot : public ::testing::Test {
 protected:
  // The disks the snapshots are taken of.
  void SetUp() override {
    ASSERT_TRUE(disktest::StartDisk(f, kComputeSnapshot));
    for (const char* zone : {"z", "z2", "z3"}) {
      for (const char* disk : {"d", "e"})
        f.PutParent("compute/v1/projects/p/zones/" + std::string(zone) + "/disks/" + disk, {{"name", disk}});
    }
  }
  std::vector<std::string> CreatePaths() const {
    std::vector<std::string> out;
    for (const auto& r : f.cloud->Requests())
      if (r.http_method == "POST" && r.path.ends_with("/createSnapshot")) out.push_back(r.path);
    return out;
  }
  json CreateBody() const {
    for (const auto& r : f.cloud->Requests())
      if (r.http_method == "POST" && r.path.ends_with("/createSnapshot")) return json::parse(r.body);
    return nullptr;
  }
  core::EngineFixture f;
};

TEST_F(Snapshot, ADiskByNameIsSnapshottedInTheGivenZoneAndTheKeyIsMasked) {
  DebugLog debug;
  const json cfg = {{"name", "s"},
                    {"source_disk", "d"},
                    {"zone", "z"},
                    {"snapshot_encryption_key", {{{"raw_key", kSnapshotRawKey}}}},
                    {"source_disk_encryption_key", {json::object()}}};
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(CreatePaths(), (std::vector<std::string>{"/compute/v1/projects/p/zones/z/disks/d/createSnapshot"}));
  const json body = CreateBody();
  EXPECT_EQ(body["sourceDisk"], "projects/p/zones/z/disks/d");
  EXPECT_EQ(body["zone"], "projects/p/global/zones/z");
  EXPECT_EQ(body["snapshotEncryptionKey"], (json{{"rawKey", kSnapshotRawKey}}));
  EXPECT_FALSE(body.contains("sourceDiskEncryptionKey")) << "a block without a key is left out";
  EXPECT_EQ(f.h->State()->id, "projects/p/global/snapshots/s");
  EXPECT_EQ(debug.log.All().find(kSnapshotRawKey), std::string::npos) << debug.log.All();

  // The cloud reports the key's digest and the disk's link.
  const std::string path = "compute/v1/projects/p/global/snapshots/s";
  json stored = *f.cloud->Resource(path);
  stored["snapshotEncryptionKey"] = {{"sha256", "digest"}};
  stored["sourceDisk"] = f.cloud->URL() + "compute/beta/projects/p/zones/z/disks/d";
  stored.erase("zone");
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("snapshot_encryption_key.0.raw_key"), kSnapshotRawKey);
  EXPECT_EQ(f.h->Attr("snapshot_encryption_key.0.sha256"), "digest");
  EXPECT_EQ(f.h->Attr("source_disk"), "d");
  EXPECT_EQ(f.h->Attr("source_disk_link"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/zones/z/disks/d");
  EXPECT_EQ(f.h->Attr("zone"), "z") << "the zone is never read back";
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

TEST_F(Snapshot, ADiskLinkGivesItsNameAndZoneToThePathAndNeedsNoReplacement) {
  const json cfg = {{"name", "s"}, {"source_disk", "projects/p/zones/z2/disks/d"}};
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(CreatePaths(), (std::vector<std::string>{"/compute/v1/projects/p/zones/z2/disks/d/createSnapshot"}));
  EXPECT_EQ(CreateBody()["sourceDisk"], "projects/p/zones/z2/disks/d");
  const std::string path = "compute/v1/projects/p/global/snapshots/s";
  json stored = *f.cloud->Resource(path);
  stored["sourceDisk"] = f.cloud->URL() + "compute/v1/projects/p/zones/z2/disks/d";
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << "the link names the stored disk";
  // Another disk: another name, or the same name in another zone or project.
  for (const char* disk : {"projects/p/zones/z2/disks/e", "projects/p/zones/z3/disks/d", "zones/z3/disks/d",
                           "https://h/compute/v1/projects/p9/zones/z2/disks/d"}) {
    auto other = f.h->Plan({{"name", "s"}, {"source_disk", disk}});
    ASSERT_TRUE(other) << disk;
    EXPECT_TRUE(other->RequiresNew()) << disk;
  }
  for (const char* disk : {"zones/z2/disks/d", "https://h/compute/beta/projects/p/zones/z2/disks/d"}) {
    auto same = f.h->Plan({{"name", "s"}, {"source_disk", disk}});
    ASSERT_TRUE(same) << disk;
    EXPECT_TRUE(same->Empty()) << disk;
  }

  // Labels change in place; removing them sends the fingerprint alone.
  ASSERT_TRUE(f.h->Apply({{"name", "s"}, {"source_disk", "projects/p/zones/z2/disks/d"}, {"labels", {{"a", "1"}}}}));
  EXPECT_EQ(f.Sent(kSetLabels)["labels"], (json{{"a", "1"}}));
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent(kSetLabels), (json{{"labelFingerprint", fingerprint}}));
}

TEST(SnapshotWithoutZone, ADiskByNameNeedsAZone) {
  core::EngineFixture f;
  ASSERT_TRUE(f.Start(kComputeSnapshot, {{"ComputeBasePath", "compute/v1/"}}));
  auto failed = f.h->Apply({{"name", "s"}, {"source_disk", "d"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Invalid value for source_disk: ", 0), 0u) << failed.error().Message();
  EXPECT_NE(failed.error().Message().find("A zone must be specified"), std::string::npos);
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST_F(Snapshot, ImportTakesEveryFormAndAGoneSnapshotIsDeleted) {
  f.cloud->Put("compute/v1/projects/o/global/snapshots/s2", {{"name", "s2"}});
  f.cloud->Put("compute/v1/projects/p/global/snapshots/s1", {{"name", "s1"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/global/snapshots/s2", "projects/o/global/snapshots/s2"},
      {"o/s2", "projects/o/global/snapshots/s2"},
      {"s1", "projects/p/global/snapshots/s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(f.h->Exists());
    EXPECT_EQ(f.h->State()->id, c.want);
  }
  f.cloud->Remove("compute/v1/projects/p/global/snapshots/s1");
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::disks
