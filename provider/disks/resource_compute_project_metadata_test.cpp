#include "provider/disks/resource_compute_project_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/disks/metadata_cloud_test.h"

namespace provider::disks {
namespace {

using metadatatest::Answer;
using metadatatest::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ProjectMetadataTest : public metadatatest::MetadataCloudTest {};

TEST_F(ProjectMetadataTest, WritesExactlyTheConfiguredSetAndDeleteEmptiesIt) {
  SetMetadata("p", {{"a", "old"}, {"b", "2"}});
  const std::string before = Fingerprint();
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata");

  auto applied = h.Apply({{"metadata", {{"a", "1"}}}});
  ASSERT_TRUE(applied) << applied.error().Message();
  // The plan reads the metadata as the create does, then the create.
  EXPECT_THAT(Trace(), ElementsAre("GET p", "GET p", "POST p", "POLL", "GET p"));
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0], (json{{"items", {{{"key", "a"}, {"value", "1"}}}}, {"fingerprint", before}}));
  EXPECT_EQ(Metadata(), (std::map<std::string, std::string>{{"a", "1"}}));
  EXPECT_EQ(h.State()->id, "p");
  EXPECT_EQ(h.Attr("metadata.%"), "1");
  EXPECT_EQ(h.Attr("metadata.a"), "1");
  EXPECT_EQ(h.Attr("project"), "p");
  EXPECT_TRUE(h.Plan({{"metadata", {{"a", "1"}}}})->Empty());

  // Three entries are three items; keys added outside meanwhile go.
  SetMetadata("p", {{"a", "1"}, {"x", "outside"}});
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"metadata", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}));
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0]["items"].size(), 3u);
  EXPECT_EQ(Metadata(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));

  // Keys this resource never set go too.
  SetMetadata("p", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"set-by-an-item", "x"}});
  const std::string current = Fingerprint();
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0], (json{{"fingerprint", current}}));
  EXPECT_TRUE(Metadata().empty());
  EXPECT_FALSE(h.Exists());
}

TEST_F(ProjectMetadataTest, FingerprintRaces) {
  struct Case {
    const char* name;
    std::function<void(ProjectMetadataTest&)> script;
    int attempts;         // GET + POST pairs
    std::string failure;  // empty: success
  };
  const Case cases[] = {
      {"one stale write is redone from a fresh read", [](ProjectMetadataTest& t) { t.StaleOnce(); }, 2, ""},
      {"ten stale writes give up", [](ProjectMetadataTest& t) { t.StaleOnce(10); }, 10,
       "SetCommonInstanceMetadata failed: Failed to update metadata after 10 retries"},
      {"another 412 is not retried",
       [](ProjectMetadataTest& t) {
         t.cloud->Script({.method = "projects.setCommonInstanceMetadata"},
                         Answer::Error(412, "Precondition not met for another reason.", "conditionNotMet"));
       },
       1, "Precondition not met for another reason."},
      {"a 404 is not retried",
       [](ProjectMetadataTest& t) {
         t.cloud->Script({.method = "projects.setCommonInstanceMetadata"}, Answer::Error(404, "gone", "notFound"));
       },
       1, "SetCommonInstanceMetadata failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMetadata("p", {{"b", "2"}});
    cloud->ClearRequests();
    platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata");
    c.script(*this);
    auto applied = h.Apply({{"metadata", {{"a", "1"}}}});
    std::vector<std::string> trace = Trace();
    int gets = 0, posts = 0;
    for (const std::string& t : trace) {
      gets += t == "GET p";
      posts += t == "POST p";
    }
    EXPECT_EQ(posts, c.attempts);
    if (c.failure.empty()) {
      ASSERT_TRUE(applied) << applied.error().Message();
      EXPECT_EQ(gets, c.attempts + 2);  // the plan's read, and the read after the write
      EXPECT_EQ(Metadata(), (std::map<std::string, std::string>{{"a", "1"}}));
    } else {
      ASSERT_FALSE(applied);
      EXPECT_THAT(applied.error().Message(), HasSubstr(c.failure));
      EXPECT_THAT(applied.error().Message(), ::testing::StartsWith("SetCommonInstanceMetadata failed: "));
      EXPECT_EQ(gets, c.attempts + 1);  // the plan's read
      EXPECT_EQ(Metadata(), (std::map<std::string, std::string>{{"b", "2"}}));
      EXPECT_FALSE(h.Exists());
    }
  }
}

TEST_F(ProjectMetadataTest, AWriterThatLostTheRaceRereadsAndWritesTheWholeSetAgain) {
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata");
  RaceOnce();
  ASSERT_TRUE(h.Apply({{"metadata", {{"a", "1"}}}}));
  EXPECT_THAT(Trace(), ElementsAre("GET p", "GET p", "POST p", "GET p", "POST p", "POLL", "GET p"));
  ASSERT_EQ(Writes().size(), 2u);
  EXPECT_NE(Writes()[0]["fingerprint"], Writes()[1]["fingerprint"]);
  EXPECT_EQ(Metadata(), (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST_F(ProjectMetadataTest, ReadOfAGoneProjectClearsAndImportTakesTheProject) {
  SetMetadata("q", {{"k", "v"}});
  platform::vz::Harness h = HarnessFor("zentara_compute_project_metadata");
  ASSERT_TRUE(h.Import("q"));
  EXPECT_EQ(h.State()->id, "q");
  EXPECT_EQ(h.Attr("metadata.k"), "v");
  EXPECT_EQ(h.Attr("project"), "q");

  cloud->Remove("projects/q");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());

  cloud->Script({.method = "projects.get"}, Answer::Error(403, "forbidden", "forbidden"));
  platform::Status denied = h.Import("q");
  ASSERT_FALSE(denied);
  EXPECT_THAT(denied.error().Message(), HasSubstr("Error reading Project metadata for project \"q\": "));
}

}  // namespace
}  // namespace provider::disks
