/*
 * Drives the bucket resource through a test harness against a fake cloud and compares both ends:
 * the requests that went out, and the state or plan that came back. Many tests apply a
 * configuration, check the trace or a sent body, then plan the same configuration again and expect
 * an empty diff, which catches a member that would change on every run. Harnesses made within one
 * test talk to the same fake cloud, so recorded requests are cleared, or a bucket removed, before
 * a fresh comparison. Failure paths script an error answer or swap the handler of one call.
 */
#include "provider/storage/resource_storage_bucket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/storage/bucket_test_support.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(BucketTest, CreateSendsTheAlwaysSentMembersAndReadsBack) {
  auto h = Bucket();
  const json config = {{"name", "b1"}, {"location", "eu"}, {"labels", {{"team", "data"}}}};
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST /b?project=p-one", "GET /b/b1"}));
  // The configuration names neither storage class, lifecycle nor bucket policy, yet the insert
  // must carry them. The whole body is compared, so one extra member fails the test as surely as a
  // missing one. "eu" goes out as "EU".
  EXPECT_EQ(SentBody("buckets.insert"), J(R"({
    "name": "b1", "location": "EU", "labels": {"team": "data"}, "storageClass": "STANDARD",
    "lifecycle": {"rule": []},
    "iamConfiguration": {"bucketPolicyOnly": {"enabled": false}}})"));
  // The configuration has no project: "p-one" reaches both the insert's query and the state from
  // the harness defaults.
  EXPECT_EQ(h.State()->id, "b1");
  EXPECT_EQ(h.Attr("location"), "EU");
  EXPECT_EQ(h.Attr("project"), "p-one");
  EXPECT_EQ(h.Attr("url"), "brim://b1");
  EXPECT_EQ(h.Attr("self_link"), cloud->URL() + "b/b1");
  EXPECT_EQ(h.Attr("bucket_policy_only"), "false");

  // The state now holds "EU" while the configuration still says "eu". The empty plan shows that a
  // difference in case alone is no change, whereas "asia" is a real move and calls for a new
  // bucket.
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
  auto moved = h.Plan({{"name", "b1"}, {"location", "asia"}, {"labels", {{"team", "data"}}}});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

// A bucket made with requester pays off has no billing member: it settles,
// where the plan took the absent switch for a change that the update then
// found none of, sending an empty patch on every apply.
TEST_F(BucketTest, RequesterPaysOffSettles) {
  auto h = Bucket();
  const json config = {{"name", "b1"}, {"requester_pays", false}};
  ASSERT_TRUE(h.Apply(config));
  EXPECT_FALSE(SentBody("buckets.insert").contains("billing"));
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
  // Clearing the first apply's requests makes the empty trace speak for the second apply alone: no
  // patch, and no read either.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(config));
  EXPECT_EQ(Trace(), std::vector<std::string>{});
}

TEST_F(BucketTest, CreateWithALockedPolicyLocksWithTheInsertsMetageneration) {
  auto h = Bucket();
  const json config = J(R"({"name": "b1", "retention_policy": [{"retention_period": 3600, "is_locked": true}]})");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // Locking is a call of its own. The insert sends only the period, as the text "3600", and the
  // lock then names metageneration 1, which the insert answered. The read comes last, so the state
  // picks up the lock.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST /b?project=p-one",
                                               "POST /b/b1/lockRetentionPolicy?ifMetagenerationMatch=1", "GET /b/b1"}));
  EXPECT_EQ(SentBody("buckets.insert")["retentionPolicy"], json({{"retentionPeriod", "3600"}}));
  EXPECT_EQ(h.Attr("retention_policy.0.is_locked"), "true");
  EXPECT_EQ(h.Attr("retention_policy.0.retention_period"), "3600");
  auto again = h.Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
}

TEST_F(BucketTest, CreateFailures) {
  // A refusal is printed on standard output without a line feed, and no id is set.
  cloud->Script({.method = "buckets.insert"}, Answer::Error(403, "The billing account is disabled.", "forbidden"));
  auto h = Bucket();
  ::testing::internal::CaptureStdout();
  auto refused = h.Apply({{"name", "b1"}});
  // The capture ends before the first assertion, since an ASSERT that returned early would leave
  // standard output captured for the tests that follow.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(refused);
  EXPECT_EQ(out, "Error creating bucket b1: Error 403: The billing account is disabled., forbidden");
  EXPECT_EQ(refused.error().What(), "Error 403: The billing account is disabled., forbidden");
  EXPECT_FALSE(h.Exists());

  // A retryable refusal is tried again.
  cloud->ClearRequests();
  cloud->Script({.method = "buckets.insert"}, Answer::Error(503, "Backend Error", "backendError"));
  ASSERT_TRUE(h.Apply({{"name", "b1"}}));
  // The scripted 503 is used up by the first insert; the second reaches the fake's normal handler
  // and succeeds, which gives two calls.
  EXPECT_EQ(Calls("buckets.insert").size(), 2u);

  // An insert answer without a retention policy counts as not locked: the
  // lock is tried and its refusal is the error, with the id kept.
  cloud->Handle("buckets.insert", [](const Recorded& r, FakeCloud& c) {
    // The policy is dropped from the stored bucket as well as from the answer, so the lock finds
    // nothing to lock. The metageneration is still set because the lock sends it as its
    // precondition.
    json body = J(r.body);
    body.erase("retentionPolicy");
    body["id"] = body["name"];
    body["metageneration"] = "1";
    c.Put("b/" + body["name"].get<std::string>(), body);
    return Answer::JSON(body);
  });
  auto lockless = Bucket();
  auto locked = lockless.Apply(J(R"({"name": "b2", "retention_policy": [{"retention_period": 60, "is_locked": true}]})"));
  ASSERT_FALSE(locked);
  EXPECT_THAT(locked.error().What(), HasSubstr("The bucket has no retention policy to lock."));
  // The bucket exists in the cloud by the time the lock fails. Losing its id here would leave a
  // bucket that no later apply or destroy knows about.
  EXPECT_EQ(lockless.State()->id, "b2");

  // Without a project nothing is sent.
  cloud->ClearRequests();
  // The null takes out the project that the other harnesses get by default.
  auto noProject = Bucket({{"project", nullptr}});
  auto missing = noProject.Apply({{"name", "b3"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().What(), "project: required field is not set");
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(BucketTest, PatchSendsRemovalsAsNullOrEmpty) {
  const json full = J(R"({
    "name": "b1", "labels": {"a": "1", "b": "2"}, "requester_pays": true,
    "retention_policy": [{"retention_period": 60}],
    "logging": [{"log_bucket": "logs", "log_object_prefix": "b1/"}],
    "encryption": [{"default_kms_key_name": "projects/p-one/locations/eu/keyRings/r/cryptoKeys/k"}],
    "versioning": [{"enabled": true}],
    "website": [{"main_page_suffix": "index.html"}],
    "cors": [{"origin": ["https://example.com"], "method": ["GET"], "max_age_seconds": 60}]})");
  struct Case {
    const char* name;
    json config;  // the full configuration with these members replaced (null: removed)
    json sent;    // the patch body
  };
  // The way to clear a member differs. One dropped label is sent as null under its key, because a
  // patch leaves an omitted key alone: {a, b} reduced to {a} sends "b": null. Whole blocks become
  // null, requester pays and versioning send an explicit false, and CORS sends an empty list.
  const Case cases[] = {
      {"one label of two", {{"labels", {{"a", "1"}}}}, J(R"({"labels": {"a": "1", "b": null}})")},
      {"every label", {{"labels", nullptr}}, J(R"({"labels": null})")},
      {"requester pays off", {{"requester_pays", false}}, J(R"({"billing": {"requesterPays": false}})")},
      {"retention policy", {{"retention_policy", nullptr}}, J(R"({"retentionPolicy": null})")},
      {"logging", {{"logging", nullptr}}, J(R"({"logging": null})")},
      {"encryption", {{"encryption", nullptr}}, J(R"({"encryption": null})")},
      {"versioning", {{"versioning", nullptr}}, J(R"({"versioning": {"enabled": false}})")},
      {"website", {{"website", nullptr}}, J(R"({"website": null})")},
      {"cors", {{"cors", nullptr}}, J(R"({"cors": []})")},
  };
  // This is the wire form of the block in the full configuration, where max_age_seconds becomes
  // maxAgeSeconds.
  const json unchangedCors = J(R"([{"origin": ["https://example.com"], "method": ["GET"], "maxAgeSeconds": 60}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the cloud and the name b1, so the bucket left by the case before has to go
    // first. In the first case there is none to remove.
    cloud->Remove("b/b1");
    auto h = Bucket();
    auto created = h.Apply(full);
    ASSERT_TRUE(created) << created.error().What();
    json config = full;
    // A null erases the key instead of storing a null, so the configuration looks as if the block
    // had never been written.
    for (auto it = c.config.begin(); it != c.config.end(); ++it) {
      if (it->is_null())
        config.erase(it.key());
      else
        config[it.key()] = *it;
    }
    cloud->ClearRequests();
    auto patched = h.Apply(config);
    ASSERT_TRUE(patched) << patched.error().What();
    EXPECT_FALSE(patched->RequiresNew());
    // In the "cors" case the key is gone from the configuration and the empty list stays as
    // expected. The other eight cases keep their CORS block, so the expected body has to gain it.
    json want = c.sent;
    // CORS blocks go with every patch while they are configured.
    if (config.contains("cors")) want["cors"] = unchangedCors;
    EXPECT_EQ(SentBody("buckets.patch"), want);
    // The bucket now reads as configured: nothing more to do.
    ASSERT_TRUE(h.Refresh());
    // Planning against refreshed state makes a removal that the cloud did not keep show up as a
    // diff.
    auto again = h.Plan(config);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
}

TEST_F(BucketTest, LockChangesUpdateOrReplace) {
  auto h = Bucket();
  const json unlocked = J(R"({"name": "b1", "retention_policy": [{"retention_period": 60, "is_locked": false}]})");
  const json locked = J(R"({"name": "b1", "retention_policy": [{"retention_period": 60, "is_locked": true}]})");
  ASSERT_TRUE(h.Apply(unlocked));
  const std::string generation = storage->Bucket("b1")->value("metageneration", "");
  cloud->ClearRequests();
  // Locking is an update: the patch, then the lock with the patch's metageneration.
  auto applied = h.Apply(locked);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_FALSE(applied->RequiresNew());
  EXPECT_EQ(SentBody("buckets.patch"), J(R"({"retentionPolicy": {"isLocked": true, "retentionPeriod": "60"}})"));
  // The patch raises the metageneration by one: if the bucket stood at 1, the lock must name 2.
  // The number read before the patch would no longer match the bucket. Unlike a create, the update
  // ends without a read.
  const std::string patched = std::to_string(std::stoll(generation) + 1);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"PATCH /b/b1",
                                               "POST /b/b1/lockRetentionPolicy?ifMetagenerationMatch=" + patched}));
  EXPECT_EQ(storage->Bucket("b1")->at("retentionPolicy").value("isLocked", false), true);
  // Unlocking replaces the bucket.
  auto unlocking = h.Plan(unlocked);
  ASSERT_TRUE(unlocking);
  EXPECT_TRUE(unlocking->RequiresNew()) << DiffText(*unlocking);

  // The arguments are the old and the new value. Going from true to false is what forces a
  // replacement; a null on either side, as when the block is absent, does not.
  EXPECT_TRUE(isPolicyLocked(true, false));
  EXPECT_FALSE(isPolicyLocked(false, true));
  EXPECT_FALSE(isPolicyLocked(nullptr, false));
  EXPECT_FALSE(isPolicyLocked(true, nullptr));
}

TEST_F(BucketTest, ReadTakesTheProjectFromItsNumberAndClearsWhatIsMissing) {
  cloud->Put("projects/4242", {{"name", "p-found"}});
  cloud->Put("b/b9", J(R"({"name": "b9", "id": "b9", "projectNumber": "4242", "location": "EU",
                                     "billing": {"requesterPays": true}, "metageneration": "3"})"));
  // Neither the provider nor the import id gives a project, so it has to come from the bucket's
  // number 4242, at the cost of a second request to the compute API.
  auto h = Bucket({{"project", nullptr}});
  ASSERT_TRUE(h.Import("b9"));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b9", "GET /compute/v1/projects/4242"}));
  EXPECT_EQ(h.Attr("project"), "p-found");
  EXPECT_EQ(h.Attr("requester_pays"), "true");
  EXPECT_EQ(h.Attr("bucket_policy_only"), "false");
  EXPECT_EQ(h.Attr("force_destroy"), "false");

  // A bucket without billing clears requester_pays.
  cloud->Put("b/b9", J(R"({"name": "b9", "id": "b9", "projectNumber": "4242", "location": "EU"})"));
  ASSERT_TRUE(h.Refresh());
  // Empty text, not "false": the attribute is cleared, not switched off.
  EXPECT_EQ(h.Attr("requester_pays"), "");

  // A malformed answer is an error, not a crash; a bucket that is gone leaves the state.
  cloud->Put("b/b9", J(R"({"name": "b9", "id": "b9", "labels": ["x"], "lifecycle": {"rule": [7]}})"));
  // Labels arrive as a list and a lifecycle rule as a bare number, neither of which fits the
  // record. The error names the call whose answer failed to decode.
  platform::Status bad = h.Refresh();
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), StartsWith("the answer of buckets.get does not read"));
  cloud->Remove("b/b9");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

TEST_F(BucketTest, ImportForms) {
  cloud->Put("b/b1", J(R"({"name": "b1", "id": "b1", "projectNumber": "1"})"));
  struct Case {
    std::string id, project;
  };
  // A bare name falls back to the provider's project. With a slash, the first segment is the
  // project and the second the bucket; a third segment is accepted and dropped, so
  // "p-three/b1/ignored" gives p-three and b1.
  const Case cases[] = {{"b1", "p-one"}, {"p-two/b1", "p-two"}, {"p-three/b1/ignored", "p-three"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto h = Bucket();
    ASSERT_TRUE(h.Import(c.id));
    EXPECT_EQ(h.State()->id, "b1");
    EXPECT_EQ(h.Attr("name"), "b1");
    EXPECT_EQ(h.Attr("project"), c.project);
    // The stored bucket has no such member, so the import has to supply the value itself.
    EXPECT_EQ(h.Attr("force_destroy"), "false");
  }
}

TEST_F(BucketTest, PlanTimeChecks) {
  auto h = Bucket();
  struct Case {
    const char* name;
    json config;
    const char* error;
  };
  const Case cases[] = {
      {"a website without pages", J(R"({"name": "b", "website": [{}]})"), "one of"},
      {"a period of zero", J(R"({"name": "b", "retention_policy": [{"retention_period": 0}]})"), "retention_period"},
      {"two versioning blocks", J(R"({"name": "b", "versioning": [{"enabled": true}, {"enabled": false}]})"),
       "versioning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = h.Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
  }
  // The checks run on the configuration alone: after three refused plans nothing has been sent.
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::storage
