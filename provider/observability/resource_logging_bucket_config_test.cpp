/*
 * Drives the bucket settings through a harness against a recording fake cloud, covering adoption,
 * update, destroy, refresh and import. The fixture stores one project bucket before each test,
 * because creating the setting patches a bucket that must already exist. A test applies, plans or
 * imports a configuration, then compares the recorded requests, the harness state and the stored
 * bucket. The fake cloud is shared by the steps of a test, so tests clear its request list where a
 * later check must see only the newest calls.
 */
#include "provider/observability/resource_logging_bucket_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/observability/logging_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::observability {
namespace {

using namespace loggingtest;
using ::testing::HasSubstr;

// This is both the bucket's id and its relative name. The fake cloud stores it under "v2/" plus
// this text, while the state holds it without the version.
const std::string kBucket = "projects/my-project/locations/global/buckets/my-bucket";

class BucketConfigTest : public LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // The stored retention of 7 differs from the 0, 30, 42 and 90 the tests apply, so a matching
    // value afterwards can't be left over from the seed.
    cloud->Put("v2/" + kBucket, {{"name", kBucket}, {"retentionDays", 7}, {"lifecycleState", "ACTIVE"}});
  }
  platform::vz::Harness Bucket(const LoggingBucketConfigParent& p) {
    return MakeHarness(std::string(p.type), ResourceLoggingBucketConfig(p));
  }
  // Entries of extra are added to the three base keys or replace them. A retention_days that isn't
  // passed stays out of the configuration altogether.
  static json Config(json extra = json::object()) {
    json c = {{"project", "my-project"}, {"location", "global"}, {"bucket_id", "my-bucket"}};
    c.update(extra);
    return c;
  }
};

TEST_F(BucketConfigTest, CreateAdoptsTheBucketWithOnePatch) {
  auto h = Bucket(projectBucketConfigParent());
  auto created = h.Apply(Config());
  ASSERT_TRUE(created) << created.error().What();
  // Adoption doesn't look the bucket up first: the patch is the first request, and the single GET
  // is the read that ends the update.
  EXPECT_EQ(Trace(), (Strings{"PATCH /v2/" + kBucket, "GET /v2/" + kBucket}));
  Recorded patch = cloud->Requests().at(0);
  // The mask names only what differs from the empty prior state. The unset description is in the
  // body as "" but not in the mask.
  EXPECT_EQ(Query(patch, "updateMask"), "retentionDays");
  EXPECT_EQ(Body(patch), (json{{"retentionDays", 30}, {"description", ""}})) << "both members, always";
  EXPECT_EQ(h.State()->id, kBucket);
  // The configuration gives no retention, so 30 is the value filled in for it, replacing the
  // seeded 7.
  EXPECT_EQ(h.Attr("retention_days"), "30");
  EXPECT_EQ(h.Attr("name"), kBucket);
  EXPECT_EQ(h.Attr("lifecycle_state"), "ACTIVE");
  auto again = h.Plan(Config());
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // Without this, the first buckets.patch found below would be the one from adoption.
  cloud->ClearRequests();
  auto updated = h.Apply(Config({{"description", "audit logs"}}));
  ASSERT_TRUE(updated) << updated.error().What();
  patch = Calls("buckets.patch").at(0);
  // Retention stays at 30, so it drops out of the mask although the body still carries it.
  EXPECT_EQ(Query(patch, "updateMask"), "description");
  EXPECT_EQ(Body(patch), (json{{"retentionDays", 30}, {"description", "audit logs"}}));
}

// A retention of 0 is set on adoption like any other (the service then
// leaves the zero out of its answer) and plans nothing after.
TEST_F(BucketConfigTest, AdoptionSetsARetentionOfZero) {
  auto h = Bucket(projectBucketConfigParent());
  const json zero = Config({{"retention_days", 0}});
  ASSERT_TRUE(h.Apply(zero));
  Recorded patch = Calls("buckets.patch").at(0);
  // A zero must not be taken for an unset field: the mask has to name retentionDays or the bucket
  // would keep its 7.
  EXPECT_EQ(Query(patch, "updateMask"), "retentionDays");
  EXPECT_EQ(Body(patch)["retentionDays"], 0);
  // The fallback of -1 tells a stored 0 from a member that is absent.
  EXPECT_EQ(cloud->Resource("v2/" + kBucket)->value("retentionDays", -1), 0) << "the bucket held 7";
  auto again = h.Plan(zero);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
}

// Covers both spellings of a parent: "12" becomes "folders/12", while "organizations/5" already
// has its prefix and must not get a second one.
TEST_F(BucketConfigTest, ParentValuesGetTheirCollectionOnce) {
  const struct {
    const LoggingBucketConfigParent& parent;
    json config;
    std::string id;
  } cases[] = {
      {projectBucketConfigParent(), {{"project", "projects/my-project"}}, kBucket},
      {folderBucketConfigParent(), {{"folder", "12"}}, "folders/12/locations/global/buckets/my-bucket"},
      {organizationBucketConfigParent(), {{"organization", "organizations/5"}},
       "organizations/5/locations/global/buckets/my-bucket"},
      {billingAccountBucketConfigParent(), {{"billing_account", "0A-1B"}},
       "billingAccounts/0A-1B/locations/global/buckets/my-bucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    cloud->Put("v2/" + c.id, {{"name", c.id}});
    auto h = Bucket(c.parent);
    // Config() isn't used here because it always sets project, and each kind has its own parent
    // field.
    json config = {{"location", "global"}, {"bucket_id", "my-bucket"}};
    config.update(c.config);
    auto created = h.Apply(config);
    ASSERT_TRUE(created) << created.error().What();
    EXPECT_EQ(h.State()->id, c.id);
  }
}

TEST_F(BucketConfigTest, DestroyOnlyForgetsTheBucket) {
  auto h = Bucket(projectBucketConfigParent());
  // 90 differs from both the seeded 7 and the filled-in 30, so the last check would notice a
  // destroy that reset the retention.
  ASSERT_TRUE(h.Apply(Config({{"retention_days", 90}})));
  cloud->ClearRequests();
  torvane_testing::LogCapture log(1);
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_TRUE(log.Has("[WARN] Logging bucket configs cannot be deleted. Removing logging bucket config from state: \"" +
                      kBucket + "\""))
      << log.All();
  EXPECT_EQ(cloud->Resource("v2/" + kBucket)->value("retentionDays", 0), 90);
}

TEST_F(BucketConfigTest, OnlyAGoneBucketLeavesTheState) {
  auto h = Bucket(projectBucketConfigParent());
  ASSERT_TRUE(h.Apply(Config()));

  // A failed update keeps the setting: its read-back meets a refusal.
  cloud->Script({.method = "buckets.get"}, Answer::Error(403, "Permission denied", "forbidden"));
  // The patch itself goes through; the error comes from the read after it, so it lacks the "Error
  // updating" sentence checked further down.
  auto denied = h.Apply(Config({{"retention_days", 60}}));
  ASSERT_FALSE(denied);
  EXPECT_THAT(denied.error().What(), HasSubstr("Error 403: Permission denied"));
  EXPECT_TRUE(h.Exists()) << "a refused read is no gone bucket";

  cloud->Script({.method = "buckets.patch"}, Answer::Error(400, "Invalid retention", "badRequest"));
  auto refused = h.Apply(Config({{"retention_days", 4000}}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().What(), HasSubstr("Error updating Logging Bucket Config \"" + kBucket +
                                                "\": Error 400: Invalid retention"));
  EXPECT_TRUE(h.Exists());

  // A gone bucket leaves the state without an error; adopting it again then
  // meets the 404 of its patch.
  const Answer notFound = Answer::Error(404, "Bucket not found", "notFound");
  cloud->Script({.method = "buckets.get"}, notFound);
  // The read turns a 404 into an empty state and success, unlike the 403 above, which stays an
  // error.
  platform::Status gone = h.Refresh();
  ASSERT_TRUE(gone) << gone.error().What();
  EXPECT_FALSE(h.Exists());
  // The scripted 404 was for buckets.get only. The stored bucket has to go as well, or the
  // adopting patch would find it.
  cloud->Remove("v2/" + kBucket);
  auto adopted = h.Apply(Config({{"retention_days", 60}}));
  ASSERT_FALSE(adopted);
  EXPECT_THAT(adopted.error().What(), HasSubstr("Error updating Logging Bucket Config \"" + kBucket + "\": Error 404"));
}

TEST_F(BucketConfigTest, ImportNeedsAnIdOfItsOwnKind) {
  cloud->Put("v2/folders/12/locations/global/buckets/b", {{"name", "folders/12/locations/global/buckets/b"}});
  auto folder = Bucket(folderBucketConfigParent());
  ASSERT_TRUE(folder.Import("folders/12/locations/global/buckets/b"));
  EXPECT_EQ(folder.State()->id, "folders/12/locations/global/buckets/b");
  // The parent field keeps its collection word, while location and bucket_id take the bare
  // segments.
  EXPECT_EQ(folder.Attr("folder"), "folders/12");
  EXPECT_EQ(folder.Attr("location"), "global");
  EXPECT_EQ(folder.Attr("bucket_id"), "b");

  // Three separate refusals: a collection that is no known parent, a known one without its
  // location part, and a well-formed id whose parent is of another kind than the folder record.
  const struct {
    std::string id, error;
  } refused[] = {
      {"users/12/locations/global/buckets/b",
       "Logging parent type users is not valid. Valid resource types: []string{\"billingAccounts\", \"folders\", "
       "\"organizations\", \"projects\"}"},
      {"folders/12/buckets/b", "unable to parse logging bucket config id \"folders/12/buckets/b\""},
      {kBucket, "Error importing logging bucket config, invalid resourceType \"projects\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    auto h = Bucket(folderBucketConfigParent());
    platform::Status st = h.Import(c.id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
  }
}

// An import stores the parent with its collection ("billingAccounts/0A-1B"),
// the configuration may leave it out: one parent, no replacement. Another
// parent still replaces the setting.
TEST_F(BucketConfigTest, ImportedParentPlansNothingWithOrWithoutItsCollection) {
  const struct {
    const LoggingBucketConfigParent& parent;
    std::string bare;
  } cases[] = {
      {billingAccountBucketConfigParent(), "000000-111111-222222"},
      {organizationBucketConfigParent(), "5"},
      {folderBucketConfigParent(), "12"},
      {projectBucketConfigParent(), "my-project"},
  };
  for (const auto& c : cases) {
    const std::string field(c.parent.field), parent = std::string(c.parent.prefix) + c.bare;
    const std::string id = parent + "/locations/global/buckets/my-bucket";
    SCOPED_TRACE(id);
    // The plans below leave retention_days out, which counts as 30; any other stored value would
    // show up as a change.
    cloud->Put("v2/" + id, {{"name", id}, {"retentionDays", 30}});
    auto h = Bucket(c.parent);
    ASSERT_TRUE(h.Import(id));
    ASSERT_EQ(h.Attr(field), parent);
    for (const std::string& form : {c.bare, parent}) {
      auto plan = h.Plan({{field, form}, {"location", "global"}, {"bucket_id", "my-bucket"}});
      ASSERT_TRUE(plan) << plan.error().What();
      EXPECT_TRUE(plan->Empty()) << form << ": " << DiffText(*plan);
    }
    // Appending a digit turns "12" into "129", so a comparison that only looked at the start of
    // the value would wrongly find the parents equal.
    auto other = h.Plan({{field, c.bare + "9"}, {"location", "global"}, {"bucket_id", "my-bucket"}});
    ASSERT_TRUE(other) << other.error().What();
    EXPECT_EQ(other->RequiresNewKeys(), std::vector<std::string>{field});
  }
}

TEST_F(BucketConfigTest, RetentionWrittenAsTextReadsAsANumber) {
  auto h = Bucket(projectBucketConfigParent());
  ASSERT_TRUE(h.Apply(Config({{"retention_days", 42}})));
  // The same number is stored once as text and once as a floating-point value; both must reach the
  // state as "42", not "42.0".
  for (json stored : {json("42"), json(42.0)}) {
    SCOPED_TRACE(stored.dump());
    cloud->Put("v2/" + kBucket, {{"name", kBucket}, {"retentionDays", stored}});
    ASSERT_TRUE(h.Refresh());
    EXPECT_EQ(h.Attr("retention_days"), "42");
  }
}

}  // namespace
}  // namespace provider::observability
