#include "provider/disks/resource_compute_project_metadata_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/disks/metadata_cloud_test.h"

namespace provider::disks {
namespace {

using metadatatest::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Items = std::map<std::string, std::string>;

class ProjectMetadataItemTest : public metadatatest::MetadataCloudTest {};

TEST_F(ProjectMetadataItemTest, CreateUpdateDeleteKeepTheOtherKeys) {
  SetMetadata("p", {{"other", "x"}});
  const std::string before = Fingerprint();
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata_item");

  auto created = h.Apply({{"key", "k"}, {"value", "1"}});
  ASSERT_TRUE(created) << created.error().Message();
  // The plan reads the metadata as the create does, then the create.
  EXPECT_THAT(Trace(), ElementsAre("GET p", "GET p", "POST p", "POLL"));
  EXPECT_EQ(Writes()[0], (json{{"items", {{{"key", "k"}, {"value", "1"}}, {{"key", "other"}, {"value", "x"}}}},
                               {"fingerprint", before}}));
  EXPECT_EQ(h.State()->id, "k");
  EXPECT_EQ(Metadata(), (Items{{"k", "1"}, {"other", "x"}}));
  EXPECT_TRUE(h.Plan({{"key", "k"}, {"value", "1"}})->Empty());

  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("value"), "1");
  EXPECT_EQ(h.Attr("project"), "p");
  EXPECT_TRUE(h.Plan({{"key", "k"}, {"value", "1"}})->Empty());

  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"key", "k"}, {"value", "2"}}));
  EXPECT_THAT(Trace(), ElementsAre("GET p", "POST p", "POLL"));
  EXPECT_EQ(Metadata(), (Items{{"k", "2"}, {"other", "x"}}));

  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  EXPECT_THAT(Trace(), ElementsAre("GET p", "POST p", "POLL"));
  EXPECT_EQ(Metadata(), (Items{{"other", "x"}}));
}

TEST_F(ProjectMetadataItemTest, WritesNothingWhenThereIsNothingToChange) {
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata_item");

  SetMetadata("p", {{"k", "held"}});
  auto present = h.Apply({{"key", "k"}, {"value", "1"}});
  ASSERT_FALSE(present);
  EXPECT_EQ(present.error().Message(),
            "key \"k\" already present in metadata for project \"p\". Use `varozudaz import` to manage it with "
            "Varozudaz");
  EXPECT_THAT(Writes(), IsEmpty());
  EXPECT_FALSE(h.Exists());

  // Imported instead; an update to the value the project already holds.
  ASSERT_TRUE(h.Import("k"));
  EXPECT_EQ(h.Attr("value"), "held");
  SetMetadata("p", {{"k", "2"}});
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"key", "k"}, {"value", "2"}}));
  EXPECT_THAT(Trace(), ElementsAre("GET p"));

  // The key removed outside: the read forgets the item, and a delete of a
  // key already gone writes nothing.
  SetMetadata("p", {});
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  ASSERT_TRUE(h.Import("k"));
  EXPECT_FALSE(h.Exists());

  SetMetadata("p", {{"k", "2"}});
  ASSERT_TRUE(h.Import("k"));
  SetMetadata("p", {});
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  EXPECT_THAT(Trace(), ElementsAre("GET p"));
  EXPECT_FALSE(h.Exists());
}

TEST_F(ProjectMetadataItemTest, StaleFingerprintRedoesTheReadAndWrite) {
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata_item");
  RaceOnce();
  ASSERT_TRUE(h.Apply({{"key", "k"}, {"value", "1"}}));
  EXPECT_THAT(Trace(), ElementsAre("GET p", "GET p", "POST p", "GET p", "POST p", "POLL"));
  // The other writer's key survives the second attempt.
  EXPECT_EQ(Metadata(), (Items{{"k", "1"}, {"racer", "was here"}}));

  cloud->ClearRequests();
  StaleOnce(10);
  auto failed = h.Apply({{"key", "k"}, {"value", "2"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Failed to update metadata after 10 retries");
  EXPECT_EQ(Writes().size(), 10u);
  EXPECT_EQ(h.Attr("value"), "1");
}

TEST_F(ProjectMetadataItemTest, MissingProjectIsAnError) {
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata_item");
  auto failed = h.Apply({{"key", "k"}, {"value", "1"}, {"project", "nope"}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::StartsWith("Error loading project 'nope': "));
}

}  // namespace
}  // namespace provider::disks
