/*
 * Runs the image resource against the fake cloud, covering how blocks and short names are sent,
 * which changes replace an image, and how imports fill in the project. Records are edited and
 * refreshed before planning again, so the plans are tested against what a service would answer.
 */
#include "provider/disks/resource_compute_image.h"

#include <gtest/gtest.h>

#include "provider/disks/disk_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;

class Image : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeImage)); }
  core::EngineFixture f;
};

TEST_F(Image, AnArchiveIsATarAndFeaturesAreASet) {
  EXPECT_FALSE(f.h->Plan({{"name", "i"}, {"guest_os_features", {{{"type", "secure_boot"}}}}}))
      << "feature types are upper case";
  // The same feature is written twice on purpose, to show that the set folds duplicates into one
  // element before sending.
  const json cfg = {{"name", "i"},
                    {"raw_disk", {{{"source", "https://storage.example/b/disk.tar.gz"}}}},
                    {"guest_os_features", {{{"type", "SECURE_BOOT"}}, {{"type", "SECURE_BOOT"}}}},
                    {"licenses", {"my-license"}}};
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("images.create");
  EXPECT_EQ(sent["rawDisk"], (json{{"containerType", "TAR"}, {"source", "https://storage.example/b/disk.tar.gz"}}));
  EXPECT_EQ(sent["guestOsFeatures"], (json{{{"type", "SECURE_BOOT"}}})) << "two blocks of one type are one element";
  EXPECT_EQ(sent["licenses"], (json{"projects/p/global/licenses/my-license"}));
  EXPECT_EQ(f.h->State()->id, "projects/p/global/images/i");

  const std::string path = "compute/v1/projects/p/global/images/i";
  json stored = *f.cloud->Resource(path);
  // The service returns no archive, so the state must keep the configured one through the refresh;
  // losing it would plan a replacement.
  stored.erase("rawDisk");
  stored["licenses"] = {f.cloud->URL() + "compute/v1/projects/p/global/licenses/my-license"};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  json relabelled = cfg;
  relabelled["labels"] = {{"a", "1"}};
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(relabelled));
  EXPECT_EQ(f.Calls("images.setLabels").size(), 1u);
  EXPECT_TRUE(f.Calls("images.create").empty());
  // Built on the relabelled configuration, so the family is the only difference left to force the
  // replacement.
  json refamilied = relabelled;
  refamilied["family"] = "f";
  auto replace = f.h->Plan(refamilied);
  ASSERT_TRUE(replace);
  EXPECT_TRUE(replace->RequiresNew());
}

TEST_F(Image, ADiskByNameTakesTheProvidersZoneAndImportsTakeTheProject) {
  // The disk sits in north1-a, where the bare name "d" must lead.
  f.cloud->Put("compute/v1/projects/p/zones/north1-a/disks/d", {{"name", "d"}});
  ASSERT_TRUE(f.h->Apply({{"name", "i"}, {"source_disk", "d"}}));
  EXPECT_EQ(f.Sent("images.create")["sourceDisk"], "projects/p/zones/north1-a/disks/d");
  f.cloud->Put("compute/v1/projects/o/global/images/i2", {{"name", "i2"}});
  for (const char* id : {"projects/o/global/images/i2", "o/i2"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/o/global/images/i2");
    // An import has no configuration to take the archive from, so the field reads as empty.
    EXPECT_EQ(f.h->Attr("raw_disk.0.source"), "");
  }
  // This is the image applied above; a bare name takes project p.
  ASSERT_TRUE(f.h->Import("i"));
  EXPECT_EQ(f.h->State()->id, "projects/p/global/images/i");
}

}  // namespace
}  // namespace provider::disks
