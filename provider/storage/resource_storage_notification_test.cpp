/*
 * Drives the notification resource through plan, apply, refresh, import and destroy against a fake
 * cloud. The tests check both sides: the requests the cloud recorded and the state the harness
 * holds. Clearing the recorded requests marks the point from which a test counts, which is how the
 * refusals are shown to happen before anything is sent. States written by hand stand for
 * configurations that were removed elsewhere or have a malformed id.
 */
#include "provider/storage/resource_storage_notification.h"

#include <gtest/gtest.h>

#include "provider/storage/bucket_test_support.h"
#include "provider/storage/notification_transfer_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::storage::storagetest {
namespace {

class NotificationTest : public BucketTest {
 protected:
  // The base fixture goes first, since the later calls work on its cloud. Bucket b1 has to exist
  // because planning a new configuration is refused when its bucket is missing.
  void SetUp() override {
    BucketTest::SetUp();
    InstallNotifications(*cloud);
    MakeBucket("b1");
  }
  // Each call gives a harness with a state of its own over the shared cloud, so one can import
  // what another made. The settings adjust the provider: a null project takes away the default
  // p-one.
  platform::vz::Harness Notification(const json& settings = json::object()) {
    return Of("zentara_storage_notification", *resourceStorageNotification(), settings);
  }
};

TEST_F(NotificationTest, CreateCompletesTheTopicAndSendsOnlyWhatIsGiven) {
  struct Case {
    json config;
    // Compared as the whole body, so a member sent without being configured fails the case too.
    json want_body;
  };
  const std::vector<Case> cases = {
      {{{"bucket", "b1"}, {"payload_format", "NONE"}, {"topic", "t"}},
       {{"payload_format", "NONE"}, {"topic", "projects/p-one/topics/t"}}},
      {{{"bucket", "b1"}, {"payload_format", "JSON_API_V1"}, {"topic", "projects/q/topics/t"}},
       {{"payload_format", "JSON_API_V1"}, {"topic", "projects/q/topics/t"}}},
      // A full name with a service prefix holds a relative name: unchanged.
      {{{"bucket", "b1"},
        {"payload_format", "NONE"},
        {"topic", "//pubsub.zentaraapis.com/projects/q/topics/t"},
        {"custom_attributes", {{"k", "v"}}},
        {"event_types", {"OBJECT_FINALIZE", "OBJECT_DELETE"}},
        {"object_name_prefix", "logs/"}},
       {{"payload_format", "NONE"},
        {"topic", "//pubsub.zentaraapis.com/projects/q/topics/t"},
        {"custom_attributes", {{"k", "v"}}},
        {"event_types", {"OBJECT_FINALIZE", "OBJECT_DELETE"}},
        {"object_name_prefix", "logs/"}}},
  };
  for (const Case& c : cases) {
    cloud->ClearRequests();
    auto h = Notification();
    auto applied = h.Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().What();
    json sent = SentBody("notifications.insert");
    // Event types are a set and may be sent in any order, so both sides are sorted. The contains
    // check matters because indexing a mutable json object by a missing key would insert a null
    // member.
    if (sent.contains("event_types")) std::sort(sent["event_types"].begin(), sent["event_types"].end());
    json want = c.want_body;
    if (want.contains("event_types")) std::sort(want["event_types"].begin(), want["event_types"].end());
    EXPECT_EQ(sent, want) << c.config;
    const std::string id = h.State()->id;
    EXPECT_TRUE(id.starts_with("b1/notificationConfigs/")) << id;
    // The part after the last slash is the number: "b1/notificationConfigs/7" gives "7".
    EXPECT_EQ(h.Attr("notification_id"), id.substr(id.rfind('/') + 1));
    EXPECT_EQ(h.Attr("self_link"), "https://www.zentaraapis.com/storage/v1/b/" + id) << "the service's form of the link";
    // The topic is stored as the service answers it; the configured form
    // shows no change.
    EXPECT_TRUE(h.Attr("topic").starts_with("//pubsub.")) << h.Attr("topic");
    auto plan = h.Plan(c.config);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
}

TEST_F(NotificationTest, ABareTopicWithoutAnyProjectIsRefusedBeforeAnyRequest) {
  cloud->ClearRequests();
  // The bare "t" needs a project to be completed. The plan's check resolves the topic before it
  // reads the bucket, so not even a bucket request is recorded.
  auto h = Notification({{"project", nullptr}});
  auto applied = h.Apply({{"bucket", "b1"}, {"payload_format", "NONE"}, {"topic", "t"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(), "project: required field is not set");
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_FALSE(h.Exists());
}

TEST_F(NotificationTest, IdsImportsAndTheirRefusals) {
  auto made = Notification();
  ASSERT_TRUE(made.Apply({{"bucket", "b1"}, {"payload_format", "NONE"}, {"topic", "t"}}));
  const std::string number = made.Attr("notification_id");

  // Any middle part: the bucket and the number are what count.
  auto imported = Notification();
  ASSERT_TRUE(imported.Import("b1/x/" + number));
  EXPECT_EQ(imported.State()->id, "b1/x/" + number);
  EXPECT_EQ(imported.Attr("bucket"), "b1");
  EXPECT_EQ(imported.Attr("payload_format"), "NONE");
  // The id keeps its "x", yet the request goes to the fixed notificationConfigs path, built from
  // the first and third parts.
  EXPECT_EQ(Calls("notifications.get").back().path, "/b/b1/notificationConfigs/" + number);

  // In turn: two parts, one part, an empty bucket, an empty number, and a ".." segment in its
  // encoded and its plain form.
  for (const std::string& bad : std::vector<std::string>{"b1/" + number, "b1", "/x/" + number, "b1/notificationConfigs/",
                                                          "b1/%2e%2e/" + number, "b1/../" + number}) {
    cloud->ClearRequests();
    auto h = Notification();
    auto read = h.Import(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_NE(read.error().Message().find("\"" + bad + "\""), std::string::npos) << read.error().Message();
    // The refused import leaves nothing to destroy, so the state is written by hand; the delete
    // must then refuse the same id through its own parse.
    h.SetState(platform::vz::InstanceState{.id = bad, .attributes = {{"id", bad}, {"bucket", "b1"}}, .meta = {}});
    auto destroyed = h.Destroy();
    ASSERT_FALSE(destroyed) << bad;
    EXPECT_NE(destroyed.error().Message().find("\"" + bad + "\""), std::string::npos) << destroyed.error().Message();
    // Covers the import and the destroy together, as the requests were cleared before both.
    EXPECT_TRUE(cloud->Requests().empty()) << bad;
  }
}

TEST_F(NotificationTest, GoneOnReadAndOnDelete) {
  auto h = Notification();
  ASSERT_TRUE(h.Apply({{"bucket", "b1"}, {"payload_format", "NONE"}, {"topic", "t"}}));
  // Points the state at number 7, which the cloud does not hold, so the refresh meets a not-found
  // answer.
  h.SetState(platform::vz::InstanceState{
      .id = "b1/notificationConfigs/7", .attributes = {{"id", "b1/notificationConfigs/7"}, {"bucket", "b1"}}, .meta = {}});
  {
    torvane_testing::LogCapture log(1);
    ASSERT_TRUE(h.Refresh());
    EXPECT_NE(log.All().find("[WARN] Removing Notification configuration 7 for bucket b1 because it's gone"),
              std::string::npos)
        << log.All();
  }
  EXPECT_FALSE(h.Exists());

  // The refresh dropped the state, so it is put back for the delete to meet the same missing
  // configuration.
  h.SetState(platform::vz::InstanceState{
      .id = "b1/notificationConfigs/7", .attributes = {{"id", "b1/notificationConfigs/7"}, {"bucket", "b1"}}, .meta = {}});
  auto destroyed = h.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());

  // Any other failure stays an error, and the state keeps the configuration.
  h.SetState(platform::vz::InstanceState{
      .id = "b1/notificationConfigs/7", .attributes = {{"id", "b1/notificationConfigs/7"}, {"bucket", "b1"}}, .meta = {}});
  // The scripted 403 takes the place of the 404 that number 7 would get, which steers the delete
  // past its already-gone branch.
  cloud->Script({.method = "notifications.delete"},
                torvane_testing::fakecloud::Answer::Error(403, "denied", "forbidden"));
  auto failed = h.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("Error deleting notification configuration 7 for bucket b1: "))
      << failed.error().Message();
  EXPECT_TRUE(h.Exists());
}

TEST_F(NotificationTest, EveryChangeReplacesAndValuesAreCheckedWithCase) {
  const json config = {{"bucket", "b1"}, {"payload_format", "NONE"}, {"topic", "t"}, {"object_name_prefix", "a"}};
  auto h = Notification();
  ASSERT_TRUE(h.Apply(config));
  const std::string first = h.State()->id;
  // Custom attributes and event types are absent from the base configuration, so for these two it
  // is the adding of a value that must force a replacement.
  for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
           {"object_name_prefix", "b"}, {"payload_format", "JSON_API_V1"}, {"custom_attributes", {{"k", "v"}}},
           {"event_types", {"OBJECT_ARCHIVE"}}, {"topic", "other"}}) {
    // A fresh copy each time, so that every plan differs from the applied configuration in one
    // field.
    json changed = config;
    changed[key] = value;
    auto plan = h.Plan(changed);
    ASSERT_TRUE(plan) << key;
    EXPECT_TRUE(plan->RequiresNew()) << key;
  }
  // Carries one replacement through: the id must be new, and the old configuration must be gone
  // from the cloud.
  json prefix = config;
  prefix["object_name_prefix"] = "b";
  ASSERT_TRUE(h.Apply(prefix));
  EXPECT_NE(h.State()->id, first);
  EXPECT_FALSE(cloud->Resource("b/" + first));

  // Both values are right but for their case. The validation refuses them ahead of the plan's
  // bucket read, so no request is recorded.
  for (const json& bad : {json{{"payload_format", "json_api_v1"}}, json{{"event_types", {"object_finalize"}}}}) {
    json c = config;
    for (auto it = bad.begin(); it != bad.end(); ++it) c[it.key()] = *it;
    cloud->ClearRequests();
    auto plan = Notification().Plan(c);
    ASSERT_FALSE(plan) << c;
    EXPECT_NE(plan.error().Message().find("to be one of"), std::string::npos) << plan.error().Message();
    EXPECT_TRUE(cloud->Requests().empty());
  }
}

}  // namespace
}  // namespace provider::storage::storagetest
