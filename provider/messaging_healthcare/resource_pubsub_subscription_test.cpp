/*
 * Drives the subscription type, and in one test the topic type, through an engine harness against
 * a fake cloud, and compares the requests received with the state and the next plan. The usual
 * path is an apply, which looks up the topic, creates the subscription, polls it and reads it,
 * then a second plan of the same configuration that must be empty. Tests that need another answer
 * change the stored object and refresh, or script a reply that is used once. Requests pile up in a
 * fixture, so several steps clear the list before they count.
 */
#include "provider/messaging_healthcare/resource_pubsub_subscription.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/service_answer_test_support.h"
#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

// The planned keys, for failure messages.
std::string PubsubSubscriptionPlanned(const platform::Result<platform::vz::InstanceDiff>& plan) {
  if (!plan) return plan.error().Message();
  std::string out;
  for (const auto& [key, attr] : plan->attributes) out += key + " ";
  return out;
}

// The cloud keys its resources by path without a leading slash. This path holds for the default
// base alone; a test with another base cannot use it.
constexpr const char* kPubsubSubscriptionPath = "pubsub/v1/projects/p1/subscriptions/s";

// A subscription fixture in project p1, whose topic t1 exists.
::testing::AssertionResult StartPubsubSubscription(EngineFixture& f, const std::string& base = "pubsub/v1/") {
  // The base must end in a slash, since the topic's path is joined straight onto it. The topic is
  // stored because the bare name t1 is completed to projects/p1/topics/t1 and looked up while
  // planning.
  auto started = messagingtest::StartPubsub(f, kPubsubSubscription, base, {{"project", "p1"}});
  if (started) f.cloud->Put(base + "projects/p1/topics/t1", {{"name", "projects/p1/topics/t1"}});
  return started;
}

TEST(PubsubSubscription, CreatesOnItsProjectsTopicWithBothPoliciesSentAndTheServicesDefaultsRead) {
  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  const json config = {{"name", "s"}, {"topic", "t1"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The plan reads the topic first.
  EXPECT_THAT(messagingtest::Trace(*f.cloud), ElementsAre("GET /pubsub/v1/projects/p1/topics/t1",
                                                          "PUT /pubsub/v1/projects/p1/subscriptions/s",
                                                          "GET /pubsub/v1/projects/p1/subscriptions/s",
                                                          "GET /pubsub/v1/projects/p1/subscriptions/s"));
  // 604800s is the field's default, so it goes out unconfigured. The acknowledgement deadline has
  // no default in the type and is left to the service, whose 10 is read back below.
  EXPECT_EQ(f.Sent("subscriptions.create"), (json{{"topic", "projects/p1/topics/t1"},
                                                  {"messageRetentionDuration", "604800s"},
                                                  {"expirationPolicy", nullptr},
                                                  {"deadLetterPolicy", nullptr}}))
      << "the name in the URL alone, the topic in full, both policies null";
  EXPECT_EQ(f.h->State()->id, "projects/p1/subscriptions/s");
  EXPECT_EQ(f.h->Attr("topic"), "projects/p1/topics/t1");
  EXPECT_EQ(f.h->Attr("path"), "projects/p1/subscriptions/s");
  EXPECT_EQ(f.h->Get("expiration_policy"), (json{{{"ttl", "2678400s"}}})) << "the service's default policy";
  EXPECT_EQ(f.h->Attr("ack_deadline_seconds"), "10");
  EXPECT_EQ(f.h->Get("dead_letter_policy"), json::array());
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the bare topic is the stored full one, the default policy is kept";

  // A full topic path, of another project, goes as it is.
  f.cloud->Put("pubsub/v1/projects/p2/topics/t2", {{"name", "projects/p2/topics/t2"}});
  // Without a state the next apply is a plain create. With it, the new name would force the
  // replacement of s.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply({{"name", "s2"}, {"topic", "projects/p2/topics/t2"}}));
  EXPECT_EQ(f.Sent("subscriptions.create")["topic"], "projects/p2/topics/t2");
  EXPECT_EQ(f.h->Attr("path"), "projects/p1/subscriptions/s2");

  // A topic the service does not know refuses the create, which keeps nothing.
  f.h->SetState(std::nullopt);
  auto refused = f.h->Apply({{"name", "s3"}, {"topic", "nope"}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::StartsWith("Error creating Subscription: "));
  EXPECT_FALSE(f.h->Exists());
}

// A dead-letter policy of zero attempts sends its topic alone, and the
// service answers without the zero: the subscription settles, and its
// labels change alone.
TEST(PubsubSubscription, ZeroDeliveryAttemptsSettleAgainstTheServicesAnswer) {
  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  json config = {{"name", "s"},
                 {"topic", "t1"},
                 {"retain_acked_messages", false},
                 {"dead_letter_policy",
                  {{{"dead_letter_topic", "projects/p1/topics/t1"}, {"max_delivery_attempts", 0}}}}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("subscriptions.create")["deadLetterPolicy"], (json{{"deadLetterTopic", "projects/p1/topics/t1"}}));
  // The stored object is rewritten without its zero members, so the refresh sees neither a false
  // flag nor a count of 0. The configured false still matches, because an absent flag is read as
  // false.
  f.cloud->Put(kPubsubSubscriptionPath, core::WithoutZeroMembers(*f.cloud->Resource(kPubsubSubscriptionPath)));
  ASSERT_TRUE(f.h->Refresh());
  auto plan = f.h->Plan(config);
  EXPECT_TRUE(plan && plan->Empty()) << PubsubSubscriptionPlanned(plan);

  config["labels"] = {{"team", "web"}};
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  ASSERT_EQ(f.Calls("subscriptions.patch").size(), 1u);
  // The two policies are marked as always sent, yet the mask is built from changes, so an
  // unchanged policy in the body is not named here.
  EXPECT_EQ(core::Query(f.Calls("subscriptions.patch")[0], "updateMask"), "labels");
}

// A 0 is not sent and the service takes it as 10 seconds, which the
// subscription then holds: the plan refuses it, as it does what the
// service's range leaves out.
TEST(PubsubSubscription, AnAckDeadlineOutsideTheServicesRangeIsRefused) {
  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  // Both limits and their neighbours are tried: 9 and 601 are refused, 10 and 600 pass. Nothing is
  // applied, so the rounds do not affect one another.
  for (int seconds : {0, 9, 601, 10, 600}) {
    SCOPED_TRACE(seconds);
    auto plan = f.h->Plan({{"name", "s"}, {"topic", "t1"}, {"ack_deadline_seconds", seconds}});
    if (seconds >= 10 && seconds <= 600) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), ::testing::HasSubstr(platform::Sprintf(
                                              "expected ack_deadline_seconds to be in the range (10 - 600), got %d",
                                              seconds)));
    }
  }
}

TEST(PubsubSubscription, ExpirationDurationsCompareWithoutTheirZeros) {
  // The final s comes off before the zeros: "3.500s" becomes "3.500", then "3.5", then "3.5s", and
  // "3.50s" ends the same. The dot is not removed, so "2678400.000s" ends as "2678400.s" and
  // differs from "2678400s". An empty text has nothing to drop and stays empty.
  const struct {
    const char* old_value;
    const char* new_value;
    bool same;
  } cases[] = {
      {"3.500s", "3.50s", true},      {"86400s", "086400s", true},  {"2678400s", "2678400.000s", false},
      {"86400s", "86400.0s", false},  {"86400s", "86401s", false},  {"", "", true},
  };
  // The comparison reads neither the key nor the resource data, which is why a null pointer can be
  // passed.
  for (const auto& c : cases)
    EXPECT_EQ(comparePubsubSubscriptionExpirationPolicy("expiration_policy.0.ttl", c.old_value, c.new_value, nullptr),
              c.same)
        << c.old_value << " against " << c.new_value;

  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  // An empty duration (never expires) goes as the empty policy and reads
  // back as one block with an empty duration.
  json config = {{"name", "s"}, {"topic", "t1"}, {"expiration_policy", {{{"ttl", ""}}}}};
  ASSERT_TRUE(f.h->Apply(config));
  // The empty object must not turn into null: null stands for no block and leaves the choice to
  // the service, which then sets its default duration.
  EXPECT_EQ(f.Sent("subscriptions.create")["expirationPolicy"], json::object());
  EXPECT_EQ(f.h->Get("expiration_policy"), (json{{{"ttl", ""}}}));
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  const struct {
    const char* stored;
    const char* configured;
    bool changes;
  } plans[] = {{"3.500s", "3.50s", false}, {"2678400s", "2678400.000s", true}};
  for (const auto& p : plans) {
    // A copy of the stored object gets the new duration and is put back. The refresh has to
    // follow, since the plan compares the configuration with the state.
    json stored = *f.cloud->Resource(kPubsubSubscriptionPath);
    stored["expirationPolicy"] = {{"ttl", p.stored}};
    f.cloud->Put(kPubsubSubscriptionPath, stored);
    ASSERT_TRUE(f.h->Refresh());
    config["expiration_policy"] = {{{"ttl", p.configured}}};
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(!plan->Empty(), p.changes) << p.configured << " against the service's " << p.stored;
  }
}

TEST(PubsubSubscription, UpdatesNameTheirChangesInTheMaskAndWrapTheSubscription) {
  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  f.cloud->Put("pubsub/v1/projects/p1/topics/dead", {{"name", "projects/p1/topics/dead"}});
  json config = {{"name", "s"},
                 {"topic", "t1"},
                 {"labels", {{"a", "1"}}},
                 {"push_config",
                  {{{"push_endpoint", "https://example.test/push"},
                    {"attributes", {{"api-version", "v1"}}},
                    {"oidc_token", {{{"service_account_email", "sa@p1.test"}}}}}}},
                 {"ack_deadline_seconds", 20},
                 {"retain_acked_messages", true},
                 {"expiration_policy", {{{"ttl", "86400s"}}}},
                 {"dead_letter_policy", {{{"dead_letter_topic", "projects/p1/topics/dead"}, {"max_delivery_attempts", 5}}}}};
  ASSERT_TRUE(f.h->Apply(config));
  // A block is a list of one in the configuration and a plain object in the request. Field names
  // change to camel case, but a map's own keys, such as api-version, stay as written, and the
  // unset audience is left out.
  EXPECT_EQ(f.Sent("subscriptions.create")["pushConfig"],
            (json{{"pushEndpoint", "https://example.test/push"},
                  {"attributes", {{"api-version", "v1"}}},
                  {"oidcToken", {{"serviceAccountEmail", "sa@p1.test"}}}}));
  EXPECT_EQ(f.Sent("subscriptions.create")["deadLetterPolicy"],
            (json{{"deadLetterTopic", "projects/p1/topics/dead"}, {"maxDeliveryAttempts", 5}}));
  ASSERT_TRUE(f.h->Plan(config)->Empty());

  // Applies a configuration and gives back the mask and the parsed body of the one patch it
  // causes. Earlier requests are cleared first, so the count covers this apply alone. EXPECT is
  // used because gtest's ASSERT macros need a function that returns void, and the empty check
  // keeps patches[0] from being read when nothing was sent.
  auto patchOf = [&](const json& next) -> std::pair<std::string, json> {
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(next);
    EXPECT_TRUE(updated) << updated.error().Message();
    auto patches = f.Calls("subscriptions.patch");
    EXPECT_EQ(patches.size(), 1u);
    EXPECT_EQ(f.h->Attr("path"), "projects/p1/subscriptions/s") << "after the update's read";
    if (patches.empty()) return {};
    return {core::Query(patches[0], "updateMask"), json::parse(patches[0].body)};
  };

  // Emptied members go by the mask alone, but a removed dead-letter policy
  // is sent as null, and the service drops it.
  json next = config;
  next["retain_acked_messages"] = false;
  next.erase("push_config");
  next.erase("dead_letter_policy");
  auto [mask, body] = patchOf(next);
  EXPECT_EQ(mask, "pushConfig,retainAckedMessages,deadLetterPolicy");
  ASSERT_TRUE(body.contains("subscription")) << body.dump();
  EXPECT_EQ(body.size(), 1u) << body.dump();
  const json& sent = body["subscription"];
  EXPECT_FALSE(sent.contains("retainAckedMessages")) << sent.dump();
  EXPECT_FALSE(sent.contains("pushConfig")) << sent.dump();
  EXPECT_TRUE(sent.contains("deadLetterPolicy") && sent["deadLetterPolicy"].is_null()) << sent.dump();
  EXPECT_EQ(sent["expirationPolicy"], (json{{"ttl", "86400s"}})) << "always sent";
  // The cloud follows the mask: pushConfig was named there but missing from the body, and so it is
  // gone from the stored object.
  const json stored = *f.cloud->Resource(kPubsubSubscriptionPath);
  EXPECT_FALSE(stored.contains("deadLetterPolicy")) << stored.dump();
  EXPECT_FALSE(stored.contains("pushConfig")) << stored.dump();
  EXPECT_TRUE(f.h->Plan(next)->Empty()) << PubsubSubscriptionPlanned(f.h->Plan(next));

  // Every updatable field changed: the mask in the table's order.
  json all = config;
  // Built from config and not from next. The last patch took the push block, the dead-letter
  // policy and the true flag out of the state, so bringing them back counts as a change and puts
  // them in the mask, though the flag and the policy are the same as in the first create.
  all["labels"] = {{"a", "2"}};
  all["push_config"][0]["push_endpoint"] = "https://example.test/other";
  all["ack_deadline_seconds"] = 30;
  all["message_retention_duration"] = "1200s";
  all["retain_acked_messages"] = true;
  all["expiration_policy"] = {{{"ttl", "172800s"}}};
  auto [allMask, allBody] = patchOf(all);
  EXPECT_EQ(allMask,
            "labels,pushConfig,ackDeadlineSeconds,messageRetentionDuration,retainAckedMessages,expirationPolicy,"
            "deadLetterPolicy");
  EXPECT_EQ(allBody["subscription"]["messageRetentionDuration"], "1200s");
  EXPECT_TRUE(f.h->Plan(all)->Empty()) << PubsubSubscriptionPlanned(f.h->Plan(all));

  // The topic and the name make another subscription.
  json moved = all;
  moved["topic"] = "projects/p1/topics/dead";
  EXPECT_TRUE(f.h->Plan(moved)->RequiresNew());

  // The move was planned and not applied, so the subscription deleted here is still s on topic t1.
  // With the list cleared, the trace also shows that no read or poll goes with the delete.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(messagingtest::Trace(*f.cloud), ElementsAre("DELETE /pubsub/v1/projects/p1/subscriptions/s"));
}

// The type relies on the service's REST shapes alone: members it does not
// know, numbers as texts or optional members left out read without a change.
TEST(PubsubSubscription, ReadsAnswersOfOtherShapesAndKeepsItsPathOnEveryRead) {
  EngineFixture f;
  ASSERT_TRUE(StartPubsubSubscription(f));
  const json config = {{"name", "s"}, {"topic", "t1"}, {"ack_deadline_seconds", 20}};
  // The 1 makes the scripted answer good for one request. It must be in place before the apply,
  // whose first read of the subscription is the poll after the create.
  f.cloud->Script({.method = "subscriptions.get"}, Answer{.status = 204}, 1);
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Calls("subscriptions.get").size(), 3u) << "a poll answered without a body is no subscription yet";
  EXPECT_FALSE(debug.log.Has("Unable to confirm")) << debug.log.All();

  // The first answer gives the deadline as a text and adds members the type has no field for; the
  // second gives it as 20.0, with empty objects for the push and dead-letter blocks. Both must
  // read as 20 and plan nothing.
  const json answers[] = {
      {{"name", "projects/p1/subscriptions/s"}, {"topic", "projects/p1/topics/t1"}, {"ackDeadlineSeconds", "20"},
       {"messageRetentionDuration", "604800s"}, {"expirationPolicy", {{"ttl", "2678400s"}}},
       {"state", "ACTIVE"}, {"detached", false}, {"enableMessageOrdering", true},
       {"topicMessageRetentionDuration", "86400s"}, {"labels", json::object()}},
      {{"name", "projects/p1/subscriptions/s"}, {"topic", "projects/p1/topics/t1"}, {"ackDeadlineSeconds", 20.0},
       {"messageRetentionDuration", "604800s"}, {"expirationPolicy", {{"ttl", "2678400s"}}},
       {"pushConfig", json::object()}, {"deadLetterPolicy", json::object()}},
  };
  for (const json& answer : answers) {
    f.cloud->Put(kPubsubSubscriptionPath, answer);
    auto read = f.h->Refresh();
    ASSERT_TRUE(read) << answer.dump() << ": " << read.error().Message();
    EXPECT_EQ(f.h->Attr("ack_deadline_seconds"), "20") << answer.dump();
    EXPECT_EQ(f.h->Attr("path"), "projects/p1/subscriptions/s");
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << answer.dump();
  }

  // An answer without a body is a subscription gone.
  f.cloud->Script({.method = "subscriptions.get"}, Answer{.status = 204}, 1);
  // A missing subscription is no error: the refresh succeeds and drops the state. The scripted
  // answer leaves the stored object alone, so the imports below still find it.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[DEBUG] Removing PubsubSubscription because it no longer exists."));

  // Imported in any form, the read fills the path.
  for (const char* id : {"projects/p1/subscriptions/s", "p1/s", "s"}) {
    // The bare s names no project, so p1 comes from the provider settings the fixture was started
    // with.
    auto st = f.h->Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p1/subscriptions/s") << id;
    EXPECT_EQ(f.h->Attr("path"), "projects/p1/subscriptions/s") << id;
    EXPECT_EQ(f.h->Attr("topic"), "projects/p1/topics/t1") << id;
  }
}

// A custom endpoint is any base ending in "/v1/": every request of both
// types goes there, the polls included.
TEST(PubsubSubscription, ACustomEndpointTakesEveryRequest) {
  for (const char* base : {"v1/", "pubsub/v1/", "gateway/eu/messaging/v1/"}) {
    SCOPED_TRACE(base);
    EngineFixture topic;
    ASSERT_TRUE(messagingtest::StartPubsub(topic, kPubsubTopic, base));
    // The 404 answers the first poll after the create, so the wait has to ask again and the
    // repeated poll is checked against the base too.
    topic.cloud->Script({.method = "topics.get"}, Answer::Error(404, "not yet", "notFound"), 1);
    ASSERT_TRUE(topic.h->Apply({{"name", "t1"}, {"labels", {{"a", "b"}}}}));
    ASSERT_TRUE(topic.h->Apply({{"name", "t1"}, {"labels", {{"a", "c"}}}}));
    ASSERT_TRUE(topic.h->Destroy());
    EXPECT_EQ(topic.Calls("topics.get").size(), 4u) << "two polls, two reads";

    EngineFixture sub;
    ASSERT_TRUE(StartPubsubSubscription(sub, base));
    sub.cloud->Script({.method = "subscriptions.get"}, Answer::Error(404, "not yet", "notFound"), 1);
    ASSERT_TRUE(sub.h->Apply({{"name", "s"}, {"topic", "t1"}}));
    ASSERT_TRUE(sub.h->Apply({{"name", "s"}, {"topic", "t1"}, {"ack_deadline_seconds", 30}}));
    ASSERT_TRUE(sub.h->Destroy());
    // A trace line is the method, a space and the path, so the leading " /" pins the base to the
    // start of the path: with the base v1/, a request to /pubsub/v1/projects/ would not match.
    for (const auto* cloud : {topic.cloud.get(), sub.cloud.get()})
      for (const std::string& line : messagingtest::Trace(*cloud))
        EXPECT_THAT(line, ::testing::HasSubstr(" /" + std::string(base) + "projects/"));
    // The second apply adds just the patch and its read: the topic has not changed and is not
    // looked up again.
    EXPECT_EQ(messagingtest::Trace(*sub.cloud).size(), 8u) << "the topic's read, create, two polls, read, update, read, delete";
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
