/*
 * Runs the topic descriptor through the engine against a fake cloud, and checks both the requests
 * sent and the state kept. Each test starts its own fixture, so scripted answers, stored topics
 * and recorded requests don't leak from one test to the next. Within a test they do add up, which
 * is why the request record is cleared before a step that counts calls or looks at the first one.
 * Waiting is measured on the fixture's clock.
 */
#include "provider/messaging_healthcare/resource_pubsub_topic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

// Full of slashes on purpose: the create must send it whole, whereas a name of this form would be
// cut to its last segment.
constexpr const char* kPubsubTopicKey = "projects/p/locations/l1/keyRings/r/cryptoKeys/k";

// One topic lives through the whole test: create, two updates, removal of the labels, a refresh
// after an outside change, and deletion. The steps depend on their order, as each starts from the
// state the one before it left.
TEST(PubsubTopic, CreatesByAPutOfItsUrlPollsThenReadsAndUpdatesUnderTheWrapper) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartPubsub(f, kPubsubTopic));
  json config = {{"name", "t"}, {"kms_key_name", kPubsubTopicKey}, {"labels", {{"team", "a"}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(messagingtest::Trace(*f.cloud), ElementsAre("PUT /pubsub/v1/projects/p/topics/t",
                                                          "GET /pubsub/v1/projects/p/topics/t",
                                                          "GET /pubsub/v1/projects/p/topics/t"))
      << "the create, one poll that finds it, the read";
  EXPECT_EQ(f.Sent("topics.create"), (json{{"kmsKeyName", kPubsubTopicKey}, {"labels", {{"team", "a"}}}}))
      << "the name travels in the URL alone";
  EXPECT_EQ(f.h->State()->id, "projects/p/topics/t");
  EXPECT_EQ(f.h->Attr("name"), "t") << "the short name from the service's full one";
  // Planning the same configuration again must find nothing to do, which shows that what was read
  // back agrees with what was configured, short name included.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // The rows build on each other: the second starts from the topic as the first left it. The
  // wrapped bodies hold only what changed, so neither the name nor the key appears in them.
  const struct {
    json change;
    const char* mask;
    json wrapped;
  } updates[] = {
      {{{"labels", {{"team", "b"}}}}, "labels", {{"labels", {{"team", "b"}}}}},
      {{{"labels", {{"team", "c"}}}, {"message_storage_policy", {{{"allowed_persistence_regions", {"west1"}}}}}},
       "labels,messageStoragePolicy",
       {{"labels", {{"team", "c"}}}, {"messageStoragePolicy", {{"allowedPersistenceRegions", {"west1"}}}}}},
  };
  for (const auto& u : updates) {
    // Merges at the top level: a row's labels replace the whole labels object, and members the row
    // doesn't name, such as the key, stay.
    config.update(u.change);
    // Drops the earlier requests, so that index 0 of the trace below is this round's PATCH.
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << u.mask << ": " << updated.error().Message();
    EXPECT_EQ(messagingtest::Trace(*f.cloud)[0], std::string("PATCH /pubsub/v1/projects/p/topics/t?updateMask=") + u.mask);
    EXPECT_EQ(f.Sent("topics.patch"), (json{{"topic", u.wrapped}}));
    ASSERT_TRUE(f.h->Plan(config)->Empty()) << u.mask;
  }
  // The state holds the policy as a list of one block, though the service stores a single object.
  EXPECT_EQ(f.h->Get("message_storage_policy"), (json{{{"allowed_persistence_regions", {"west1"}}}}));

  // Removed labels go by the mask alone, and the service drops them.
  config.erase("labels");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("topics.patch").at(0), "updateMask"), "labels");
  EXPECT_FALSE(f.cloud->Resource("pubsub/v1/projects/p/topics/t")->contains("labels"));

  // An empty storage policy is no block; the key forces a new topic.
  json stored = *f.cloud->Resource("pubsub/v1/projects/p/topics/t");
  stored["messageStoragePolicy"] = json::object();
  // Written straight into the fake cloud, past the provider, so only the refresh can bring the
  // change into the state.
  f.cloud->Put("pubsub/v1/projects/p/topics/t", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("message_storage_policy"), json::array());
  json rekeyed = config;
  rekeyed["kms_key_name"] = std::string(kPubsubTopicKey) + "2";
  EXPECT_TRUE(f.h->Plan(rekeyed)->RequiresNew());

  f.cloud->ClearRequests();
  // Kept because the destroy ends the resource. Putting it back makes the engine send a second
  // delete for a topic that the first one has already removed, hence two calls in the count at the
  // end.
  const auto before = f.h->State();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(messagingtest::Trace(*f.cloud), ElementsAre("DELETE /pubsub/v1/projects/p/topics/t"));
  f.h->SetState(before);
  auto deletedAgain = f.h->Destroy();
  ASSERT_TRUE(deletedAgain) << "a topic already gone counts as deleted: " << deletedAgain.error().Message();
  EXPECT_EQ(f.Calls("topics.delete").size(), 2u);
}

// The service refuses requests for a project it is still setting up; every
// request of the type waits that out, and only that.
TEST(PubsubTopic, RetriesTheRefusalOfAProjectNotReadyUntilTheCreateTimeOut) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartPubsub(f, kPubsubTopic));
  const Answer notReady = Answer::Error(400, "The project is being set up, retry this operation later.");
  // Three refusals and then the fake's normal answer: four create calls in all.
  f.cloud->Script({.method = "topics.create"}, notReady, 3);
  DebugLog debug;
  auto applied = f.h->Apply({{"name", "t"}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Calls("topics.create").size(), 4u);
  EXPECT_TRUE(debug.log.Has("[DEBUG] Dismissed error as a retryable operation: ")) << debug.log.All();

  // Two refusals, then the delete goes through: three calls. The earlier script is used up and
  // plays no part here.
  f.cloud->Script({.method = "topics.delete"}, notReady, 2);
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Calls("topics.delete").size(), 3u) << "deletes wait it out too";

  // Another 400 is no such refusal.
  f.cloud->ClearRequests();
  // The same status with another message, so the status alone must not decide on a retry. One call
  // shows that the error was returned at once.
  f.cloud->Script({.method = "topics.create"}, Answer::Error(400, "Invalid resource name given."), 1);
  ASSERT_FALSE(f.h->Apply({{"name", "t3"}}));
  EXPECT_EQ(f.Calls("topics.create").size(), 1u);

  // Until the create's six minutes are over.
  f.cloud->ClearRequests();
  // Far more refusals than the retries can use up, so only the time-out can end the create.
  f.cloud->Script({.method = "topics.create"}, notReady, 1000000);
  const auto start = f.clock.Now();
  auto refused = f.h->Apply({{"name", "t2"}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::StartsWith("Error creating Topic: "));
  // A lower bound only: the last wait may run past the six minutes.
  EXPECT_GE(f.clock.Now() - start, std::chrono::minutes(6));
  EXPECT_FALSE(f.h->Exists());
}

// The service is eventually consistent: the create polls until it reads the
// new topic, and a poll that never does only logs.
TEST(PubsubTopic, APollThatNeverReadsTheTopicLogsAndTheClosingReadJudges) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartPubsub(f, kPubsubTopic));
  f.cloud->Script({.method = "topics.get"}, Answer::Error(404, "Resource not found", "notFound"), 2);
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "late"}}));
  EXPECT_EQ(f.Calls("topics.get").size(), 4u) << "two polls find nothing, the third finds it, then the read";
  EXPECT_TRUE(f.h->Exists());
  EXPECT_FALSE(debug.log.Has("Unable to confirm"));

  // Covers the closing read as well as the polls, so no GET in this half ever finds the topic.
  f.cloud->Script({.method = "topics.get"}, Answer::Error(404, "Resource not found", "notFound"), 1000000);
  // Forgets the topic "late"; otherwise the next apply would see a changed name, which forces a
  // replacement, and not a plain create.
  f.h->SetState(std::nullopt);
  const auto start = f.clock.Now();
  // The apply succeeds and yet leaves no resource in the state: the poll's failure is only logged,
  // and the read that follows it finds nothing.
  auto applied = f.h->Apply({{"name", "never"}});
  ASSERT_TRUE(applied) << "the poll's failure is no failure of the create: " << applied.error().Message();
  EXPECT_GE(f.clock.Now() - start, std::chrono::minutes(6)) << "the poll has the whole create time-out";
  EXPECT_TRUE(debug.log.Has("[ERROR] Unable to confirm eventually consistent Topic \"projects/p/topics/never\" "
                            "finished updating: "))
      << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating Topic \"projects/p/topics/never\"")) << "the id was kept";
  EXPECT_FALSE(f.h->Exists()) << "the closing read's 404 means gone";
  EXPECT_TRUE(f.cloud->Resource("pubsub/v1/projects/p/topics/never")) << "the create made it";
}

// The three accepted forms must end in the same id and the same attributes, whichever one the user
// types.
TEST(PubsubTopic, ImportFormsAgree) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartPubsub(f, kPubsubTopic));
  // Stored under its full name, as the service gives it, so the short "t" expected below has to
  // come from flattening.
  f.cloud->Put("pubsub/v1/projects/p/topics/t", {{"name", "projects/p/topics/t"}, {"labels", {{"a", "b"}}}});
  // The last form names no project; the "p" expected for it comes from the fixture's provider
  // configuration.
  for (const char* id : {"projects/p/topics/t", "p/t", "t"}) {
    auto st = f.h->Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/topics/t") << id;
    EXPECT_EQ(f.h->Attr("name"), "t") << id;
    EXPECT_EQ(f.h->Attr("project"), "p") << id;
    EXPECT_EQ(f.h->Attr("labels.a"), "b") << id;
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
