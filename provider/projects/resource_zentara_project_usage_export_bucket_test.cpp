/*
 * Drives the usage export operations through a harness against a fake cloud and checks both sides:
 * the requests with their order and bodies, and the state left behind. The tests work on the
 * single project p-one and follow an export from create to delete, through a replacement, through
 * being switched off outside and through an import. The last one lets the operation fail or run
 * out of time after the request was accepted, to pin down when the id survives.
 */
#include "provider/projects/resource_zentara_project_usage_export_bucket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/written_out_resources.h"
#include "provider/projects/group_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

// The compute record of the project "p-one", its export bucket set as
// InstallUsageExport does.
class UsageBucketTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    // The record is put without a usageExportLocation, which is also how
    // AnExportThatIsOffIsDropped represents an export that is off.
    cloud->Put("projects/p-one", {{"name", "p-one"}});
    InstallUsageExport(*cloud);
    harness.emplace(MakeHarness("zentara_project_usage_export_bucket",
                                core::BuildWrittenOutResource("zentara_project_usage_export_bucket",
                                                              projectUsageBucketOperations())));
  }
  // AnExportThatIsOffIsDropped sets VZ_LOG for the whole process; without this the level would
  // carry over into later tests.
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }
  // What the fake holds, independent of the harness state. A missing project and a project without
  // the member both give nullopt, so one check is enough for "off".
  std::optional<json> Location() const {
    auto p = cloud->Resource("projects/p-one");
    if (!p || !p->contains("usageExportLocation")) return std::nullopt;
    return (*p)["usageExportLocation"];
  }
  // Empty until SetUp has run; the tests dereference it without checking.
  std::optional<platform::vz::Harness> harness;
};

TEST_F(UsageBucketTest, CreateWithoutPrefixThenDelete) {
  auto applied = harness->Apply({{"bucket_name", "usage-bucket"}});
  ASSERT_TRUE(applied) << applied.error().What();
  // The GET at the end is the read that create finishes with.
  EXPECT_EQ(Trace(), (Strings{"POST /compute/v1/projects/p-one/setUsageExportBucket", "wait",
                              "GET /compute/v1/projects/p-one"}));
  EXPECT_EQ(Body(Calls("projects.setUsageExportBucket").at(0)), json({{"bucketName", "usage-bucket"}}));
  EXPECT_EQ(harness->State()->id, "p-one");
  EXPECT_EQ(harness->Attr("project"), "p-one");
  // The read stores the prefix the service reports, which a configuration
  // without one takes: no replacement at the next plan.
  EXPECT_EQ(harness->Attr("prefix"), "usage_kesh");
  auto plan = harness->Plan({{"bucket_name", "usage-bucket"}});
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);

  // Drops the create's requests, so that the trace and at(0) below see only those of the delete.
  cloud->ClearRequests();
  platform::Status destroyed = harness->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_EQ(Trace(), (Strings{"POST /compute/v1/projects/p-one/setUsageExportBucket", "wait"}));
  // Compared as raw text because the request must carry a JSON null, not an empty body or an empty
  // object.
  EXPECT_EQ(Calls("projects.setUsageExportBucket").at(0).body, "null");
  EXPECT_FALSE(Location());
  EXPECT_FALSE(harness->Exists());
}

// Changing the prefix from "a" to "b" gives two POSTs to the same setting. Their order matters:
// with the null sent last, the project would end up without an export.
TEST_F(UsageBucketTest, ChangesReplace) {
  ASSERT_TRUE(harness->Apply({{"bucket_name", "usage-bucket"}, {"prefix", "a"}}));
  EXPECT_EQ(Location(), json({{"bucketName", "usage-bucket"}, {"reportNamePrefix", "a"}}));
  cloud->ClearRequests();
  auto applied = harness->Apply({{"bucket_name", "usage-bucket"}, {"prefix", "b"}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_TRUE(applied->RequiresNew());
  std::vector<Recorded> sets = Calls("projects.setUsageExportBucket");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].body, "null");
  EXPECT_EQ(Body(sets[1]), json({{"bucketName", "usage-bucket"}, {"reportNamePrefix", "b"}}));
}

TEST_F(UsageBucketTest, AnExportThatIsOffIsDropped) {
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "WARN"));
  ASSERT_TRUE(harness->Apply({{"bucket_name", "usage-bucket"}}));
  // Overwrites the record without its location, as if the export had been switched off outside.
  cloud->Put("projects/p-one", {{"name", "p-one"}});
  torvane_testing::LogCapture log(3);
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());
  EXPECT_TRUE(log.Has("[WARN] Removing usage export location resource p-one because it's not enabled server-side."))
      << log.All();
}

TEST_F(UsageBucketTest, ImportByProjectId) {
  cloud->Put("projects/p-one", {{"name", "p-one"}, {"usageExportLocation", {{"bucketName", "b"}, {"reportNamePrefix", "x"}}}});
  ASSERT_TRUE(harness->Import("p-one"));
  EXPECT_EQ(harness->State()->id, "p-one");
  EXPECT_EQ(harness->Attr("bucket_name"), "b");
  EXPECT_EQ(harness->Attr("prefix"), "x");
  // An empty plan shows that the import filled in both attributes; a prefix "x" that was not read
  // would appear here as a change.
  auto plan = harness->Plan({{"bucket_name", "b"}, {"prefix", "x"}});
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
}

// In both cases the POST is accepted, so the id is already set when the operation goes wrong. DONE
// with an error must clear it again; an operation still RUNNING when the wait ends must keep it.
TEST_F(UsageBucketTest, OnlyAnOperationThatFinishedWithAnErrorClearsTheId) {
  struct Case {
    const char* name;
    Answer poll;
    int times;
    bool kept;
  };
  const Case cases[] = {
      {"failed", Answer::JSON({{"name", "op"}, {"status", "DONE"}, {"error", {{"errors", {{{"code", "X"}, {"message", "no bucket"}}}}}}}),
       1, false},
      // Last: the answers the wait leaves over stay scripted.
      {"ran out", Answer::JSON({{"name", "op"}, {"status", "RUNNING"}}), 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, Exists() could report the state of the case before instead of what this Apply
    // left.
    harness->SetState(std::nullopt);
    // One DONE answer ends the wait at once, while 1000 RUNNING answers are more than the wait
    // uses up.
    cloud->Script({.method = "globalOperations.get"}, c.poll, c.times);
    auto applied = harness->Apply({{"bucket_name", "usage-bucket"}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(harness->Exists(), c.kept);
  }
}

}  // namespace
}  // namespace provider::projects
