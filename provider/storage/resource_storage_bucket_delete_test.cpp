/*
 * Destroys buckets against a fake storage service and checks the error text, the requests recorded
 * and what is left behind. Each test applies a bucket through the harness, plants object versions
 * or scripted answers, then calls Destroy. The cases follow the order of the delete itself: the
 * refusals made before anything is removed, the emptying in passes, and the final bucket delete
 * with its retries. A failed destroy must leave the resource in the harness's state, a successful
 * one must clear it.
 */
#include "provider/storage/resource_storage_bucket.h"

#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rest/pages.h"
#include "provider/storage/bucket_test_support.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::HasSubstr;

class BucketDeleteTest : public BucketTest {
 protected:
  // A created bucket with force_destroy and, when asked, a locked policy.
  platform::vz::Harness Created(bool force, bool locked = false) {
    auto h = Bucket();
    json config = {{"name", "b1"}, {"force_destroy", force}};
    // The lock is what makes the delete look at the objects' expirations. The period of 3600 plays
    // no part in that check, which compares each object's own retentionExpirationTime with the
    // clock.
    if (locked) config["retention_policy"] = J(R"([{"retention_period": 3600, "is_locked": true}])");
    auto applied = h.Apply(config);
    EXPECT_TRUE(applied) << applied.error().What();
    // Drops the requests of the apply, so that the counts and traces of a test cover only what
    // follows.
    cloud->ClearRequests();
    return h;
  }
  int Count(std::string_view method) const { return static_cast<int>(Calls(method).size()); }
};

// The fake clock starts at 2023-11-14T22:13:20Z.
constexpr const char* kPast = "2023-11-01T00:00:00Z";
// Only 1 hour, 46 minutes and 40 seconds after the clock's start, so a test that moves the clock
// further than that turns this into a met period.
constexpr const char* kFuture = "2023-11-15T00:00:00Z";

// An empty first listing ends the pass before refuseDeletion is called, so neither the missing
// force_destroy nor the lock is consulted: one listing, then the bucket delete.
TEST_F(BucketDeleteTest, AnEmptyBucketIsDeletedWhateverItsSettings) {
  auto h = Created(/*force=*/false, /*locked=*/true);
  platform::Status destroyed = h.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/o?versions=true", "DELETE /b/b1"}));
  EXPECT_FALSE(h.Exists());
  EXPECT_FALSE(storage->Bucket("b1"));
}

// refuseDeletion runs before the worker pool exists, and its error leaves the whole delete at
// once. That is why neither an object delete nor a bucket delete may be recorded.
TEST_F(BucketDeleteTest, RefusalsDeleteNothing) {
  struct Case {
    const char* name;
    bool force, locked;
    const char* expires;
    const char* error;
  };
  // The retention check comes before the force_destroy check and only applies to a locked policy.
  // In the last case both objects have passed their expiration, so the first check lets them
  // through and the second refuses.
  const Case cases[] = {
      {"objects without force_destroy", false, false, kPast,
       "Error trying to delete a bucket containing objects without `force_destroy` set to true"},
      {"a retention period not yet met", true, true, kFuture,
       "Bucket 'b1' contains objects that have not met the retention period yet and cannot be deleted."},
      {"an expiration that does not parse", true, true, "soon",
       "parsing time \"soon\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"soon\" as \"2006\""},
      {"met periods leave force_destroy to decide", false, true, kPast,
       "Error trying to delete a bucket containing objects without `force_destroy` set to true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused destroy leaves b1 in the fake service, so it has to go before the next case
    // creates it again.
    cloud->Remove("b/b1");
    auto h = Created(c.force, c.locked);
    storage->PutObject("b1", "old.txt", {{"retentionExpirationTime", kPast}});
    // The other object's period is always met; this one alone decides, which shows that a single
    // unmet object refuses the whole pass.
    storage->PutObject("b1", "new.txt", {{"retentionExpirationTime", c.expires}});
    platform::Status destroyed = h.Destroy();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(destroyed.error().What(), c.error);
    EXPECT_EQ(Count("objects.delete"), 0);
    EXPECT_EQ(Count("buckets.delete"), 0);
    EXPECT_EQ(storage->Versions("b1").size(), 2u);
    EXPECT_TRUE(h.Exists());
    // Keeps these two objects out of the next case, which again expects exactly two versions.
    storage->RemoveObjects("b1");
  }
}

// A hundred names with three versions each make 300 deletions. Each pass lists from the start
// again, so with pages of 100 the passes see 300, 200 and 100 remaining versions, and the fourth
// listing is empty.
TEST_F(BucketDeleteTest, EveryVersionGoesByItsGenerationPageByPage) {
  auto h = Created(/*force=*/true, /*locked=*/true);
  // A multiset, so that a generation deleted twice fails the comparison, which a plain set would
  // hide.
  std::multiset<std::string> generations;
  for (int i = 0; i < 100; ++i)
    for (int version = 0; version < 3; ++version)
      generations.insert(storage->PutObject("b1", "obj-" + std::to_string(i), {{"retentionExpirationTime", kPast}})
                             .value("generation", ""));
  storage->SetPageSize(100);
  // Gives each delete some duration, so that deletions running in parallel can overlap and show in
  // the peak.
  storage->SetDeleteLatency(std::chrono::milliseconds(1));
  platform::Status destroyed = h.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_TRUE(storage->Versions("b1").empty());
  EXPECT_FALSE(h.Exists());
  // Three passes of a hundred, then the empty listing and the bucket.
  EXPECT_EQ(Count("objects.list"), 4);
  EXPECT_EQ(Count("buckets.delete"), 1);
  std::multiset<std::string> deleted;
  for (const Recorded& r : Calls("objects.delete")) deleted.insert(r.query.find("generation")->second);
  EXPECT_EQ(deleted, generations);
  // Repeats the formula of deletionWorkers, which is local to its own file; the two must change
  // together. With 8 processors it gives 7, and with an unknown count of 0 it gives 1.
  const int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  EXPECT_LE(storage->PeakDeletes(), workers);
  // One is all that can be demanded, since the scheduler need not ever run two deletes at once.
  EXPECT_GE(storage->PeakDeletes(), 1);
}

// A failed emptying does not stop the bucket delete. Only when that is refused with a 409 saying
// "not empty" is the earlier listing or deletion error reported in its place.
TEST_F(BucketDeleteTest, FailuresOfTheEmptyingAreReported) {
  // One version that cannot be deleted ends the emptying after its pass.
  {
    auto h = Created(/*force=*/true);
    for (const char* name : {"a", "b", "c"}) storage->PutObject("b1", name);
    // Only b fails. The deletes of a pass are all submitted regardless of each other's outcome, so
    // a and c still go: three deletes, one version left, and no second listing.
    cloud->Script({.method = "objects.delete", .path = "/b/b1/o/b"}, Answer::Error(403, "Access denied.", "forbidden"));
    platform::Status destroyed = h.Destroy();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(destroyed.error().What(),
              "could not delete non-empty bucket due to error when deleting contents: Error 403: Access denied., "
              "forbidden");
    EXPECT_EQ(Count("objects.list"), 1);
    EXPECT_EQ(Count("objects.delete"), 3);
    EXPECT_EQ(storage->Versions("b1").size(), 1u);
    EXPECT_TRUE(h.Exists());
  }
  // A listed name that would leave the object's path is never sent.
  {
    cloud->Remove("b/b1");
    storage->RemoveObjects("b1");
    auto h = Created(/*force=*/true);
    storage->PutObject("b1", "..");
    platform::Status destroyed = h.Destroy();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(destroyed.error().What(),
              "could not delete non-empty bucket due to error when deleting contents: the listing of bucket b1 names "
              "the object \"..\", which cannot be named in a request path");
    EXPECT_EQ(Count("objects.delete"), 0);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/o?versions=true", "DELETE /b/b1"}));
  }
  // A listing that fails still lets the bucket delete try.
  {
    cloud->Remove("b/b1");
    storage->RemoveObjects("b1");
    auto h = Created(/*force=*/true);
    storage->PutObject("b1", "left");
    cloud->Script({.method = "objects.list"}, Answer::Error(403, "Listing denied.", "forbidden"));
    platform::Status destroyed = h.Destroy();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(destroyed.error().What(),
              "could not delete non-empty bucket due to error when listing contents: Error 403: Listing denied., "
              "forbidden");
    EXPECT_EQ(Count("buckets.delete"), 1);
  }
}

// A listing that never empties (a service that takes the deletes and lists
// the object again) would keep the emptying going until it is killed: the
// passes end at the page bound, saying so, and the bucket stays.
TEST_F(BucketDeleteTest, AnEmptyingThatNeverEndsStopsAtThePageBound) {
  const platform::rest::ScopedMaxListPages bound(3);
  auto h = Created(/*force=*/true);
  storage->PutObject("b1", "again");
  // Accepts the deletes without removing the object. Ten answers are more than enough for three
  // passes of one object each.
  cloud->Script({.method = "objects.delete"}, Answer::JSON(json::object()), 10);
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().What(), "the objects of bucket b1: the service did not end the list within 3 pages");
  EXPECT_EQ(Count("objects.list"), 3);
  // Reaching the bound is an error of the paging itself and returns before the bucket delete is
  // tried.
  EXPECT_EQ(Count("buckets.delete"), 0);
  EXPECT_TRUE(h.Exists());
}

TEST_F(BucketDeleteTest, BucketDeleteRetriesOnlyTooManyRequests) {
  auto h = Created(/*force=*/false);
  // The three refusals are used up first and the fourth call reaches the fake's own answer, hence
  // at least four calls.
  cloud->Script({.method = "buckets.delete"}, Answer::Error(429, "Slow down.", "rateLimitExceeded"), 3);
  ASSERT_TRUE(h.Destroy());
  EXPECT_GE(Count("buckets.delete"), 4);

  auto gone = Created(/*force=*/false);
  // A bucket that is gone already counts as deleted.
  cloud->Remove("b/b1");
  platform::Status destroyed = gone.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();

  auto refused = Created(/*force=*/false);
  // A 403 is not retried, and as it is no "not empty" conflict it comes back without a wrapping
  // text.
  cloud->Script({.method = "buckets.delete"}, Answer::Error(403, "Not yours.", "forbidden"));
  platform::Status failed = refused.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().What(), "Error 403: Not yours., forbidden");
  EXPECT_TRUE(refused.Exists());
}

}  // namespace
}  // namespace provider::storage
