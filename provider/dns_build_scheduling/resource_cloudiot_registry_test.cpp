/*
 * Exercises the registry resource against a fake cloud that records requests and serves stored
 * objects, so the tests can check the bodies and masks sent as well as the state read back. The
 * fixture starts the cloud on a fake clock, and Harness() builds a configured provider on top of
 * both. Scripted error answers bring about the failed patch and the exhausted retries.
 */
#include "provider/dns_build_scheduling/resource_cloudiot_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "testing/fake_clock.h"

namespace provider::dns_build_scheduling {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

// The form Put and Remove take, without a leading slash; the paths of recorded requests do have
// one.
constexpr const char* kCloudIotRegistryPath = "cloudiot/v1/projects/p/locations/r1/registries/devices";

// `extra` is merged last, so it can replace the name or region as well as add fields.
json CloudIotRegistryConfig(json extra = json::object()) {
  json c = {{"name", "devices"}, {"region", "r1"}};
  c.update(extra);
  return c;
}

// Harnesses made within one test share the cloud, its recorded requests and the clock, so a second
// one still sees what the first left in the cloud.
class CloudIotRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({}, &clock);
    // Leaves SetUp when the cloud did not start; the lines below would otherwise dereference an
    // empty optional.
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
    // The create posts to the collection with the name in the body's `id`. `name_member` says so,
    // which makes {"id": "devices"} reachable at ".../registries/devices".
    cloud->AddRoute({.collection = "cloudiot/v1/projects/{project}/locations/{region}/registries",
                     .object = "cloudiot/v1/projects/{project}/locations/{region}/registries/{name}",
                     .name_member = "id",
                     .base = "cloudiot/v1/"});
  }

  // Needs SetUp to have run, as it uses `transport` and the cloud's URL. A failed Configure is
  // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
  platform::vz::Harness Harness() {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace("zentara_cloudiot_registry", *resourceCloudIoTRegistry());
    platform::vz::Harness h(*p, "zentara_cloudiot_registry");
    platform::Status configured = h.Configure({{"access_token", "tok-iot"},
                                               {"project", "p"},
                                               {"cloud_iot_custom_endpoint", cloud->URL() + "cloudiot/v1/"}});
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }
  // Copies matching requests in recorded order, counted from the start of the test, so `back()` is
  // the latest one.
  std::vector<Recorded> Calls(std::string_view http_method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.http_method == http_method) out.push_back(r);
    return out;
  }
  // The marker keeps a missing mask apart from an empty one in a failure message.
  static std::string Mask(const Recorded& r) {
    auto it = r.query.find("updateMask");
    return it == r.query.end() ? "<absent>" : it->second;
  }

  // Declared first so that it is destroyed last: the cloud was started with a pointer to it.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

TEST_F(CloudIotRegistryTest, RegistryIdsAndSubfoldersAreChecked) {
  // Each case lists one fragment per expected error, in order; an empty list means a valid id. The
  // lengths sit on both edges: 3 and 255 characters pass, 2 and 256 fail.
  const struct {
    std::string id;
    std::vector<std::string> errors;
  } cases[] = {
      {"abc", {}},
      {"a" + std::string(254, 'b'), {}},
      {"ab", {"doesn't match regexp"}},
      {"a" + std::string(255, 'b'), {"doesn't match regexp"}},
      {"1abc", {"doesn't match regexp"}},
      {"Zentx", {}},
      {"zentx", {"\"name\" (\"zentx\") can not start with \"zent\""}},
      {"zent/x", {"can not start with \"zent\"", "doesn't match regexp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    platform::vz::Diagnostics d = validateCloudIotID(json(c.id), "name");
    // Must be an ASSERT, since the loop below indexes `d.errors` by the expected count and a
    // shorter list would be read out of bounds.
    ASSERT_EQ(d.errors.size(), c.errors.size());
    for (std::size_t i = 0; i < c.errors.size(); ++i) EXPECT_THAT(d.errors[i].Message(), HasSubstr(c.errors[i]));
  }
  EXPECT_EQ(validateCloudIotRegistrySubfolderMatch(json("/a"), "k").errors.size(), 1u);
  EXPECT_THAT(validateCloudIotRegistrySubfolderMatch(json("/a"), "k").errors[0].Message(),
              HasSubstr("\"k\" (\"/a\") can not start with '/'"));
  EXPECT_TRUE(validateCloudIotRegistrySubfolderMatch(json("a/b"), "k").errors.empty());
  EXPECT_TRUE(validateCloudIotRegistrySubfolderMatch(json(""), "k").errors.empty());
}

// One registry goes through create, replan, update, a failed patch, and the setting and clearing
// of its log level. Each step builds on the state left by the one before, so their order matters.
TEST_F(CloudIotRegistryTest, TheCreateSendsAnEmptyLogLevelAndAnUpdateMasksTheChangedFields) {
  auto h = Harness();
  const json config = CloudIotRegistryConfig(
      {{"mqtt_config", {{"mqtt_enabled_state", "MQTT_ENABLED"}}},
       {"event_notification_configs", {{{"pubsub_topic_name", "projects/p/topics/t"}, {"subfolder_matches", "a/b"}}}}});
  auto created = h.Apply(config);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(h.State()->id, "projects/p/locations/r1/registries/devices");
  auto posts = Calls("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/cloudiot/v1/projects/p/locations/r1/registries");
  const json body = json::parse(posts[0].body);
  EXPECT_EQ(body["id"], "devices");
  EXPECT_EQ(body["logLevel"], "");
  EXPECT_EQ(body["mqttConfig"], (json{{"mqttEnabledState", "MQTT_ENABLED"}}));
  EXPECT_FALSE(body.contains("stateNotificationConfig"));
  EXPECT_EQ(h.Attr("name"), "devices");
  EXPECT_EQ(h.Attr("project"), "p");
  EXPECT_EQ(h.Attr("http_config.http_enabled_state"), "") << "read as a map even when the service has none";
  EXPECT_EQ(h.Attr("state_notification_config.%"), "0");
  // An empty plan shows that the values read back, including the empty HTTP state the config never
  // mentions, do not count as changes.
  auto again = h.Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  json changed = config;
  changed["mqtt_config"] = {{"mqtt_enabled_state", "MQTT_DISABLED"}};
  changed["credentials"] = {{{"public_key_certificate", {{"format", "X509_CERTIFICATE_PEM"}, {"certificate", "C"}}}}};
  auto updated = h.Apply(changed);
  ASSERT_TRUE(updated) << updated.error().Message();
  auto patches = Calls("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  // The paths come in the row order of kCloudIotMask.
  EXPECT_EQ(Mask(patches[0]), "mqtt_config.mqtt_enabled_state,credentials");
  const json patch = json::parse(patches[0].body);
  EXPECT_EQ(patch["credentials"][0]["publicKeyCertificate"]["certificate"], "C");
  EXPECT_FALSE(patch.contains("eventNotificationConfigs")) << "only the changed fields";
  EXPECT_EQ(h.Attr("mqtt_config.mqtt_enabled_state"), "MQTT_DISABLED");

  // A failed patch records none of the new values.
  cloud->Script({.http_method = "PATCH"}, Answer::Error(400, "bad level", "invalid"));
  // The scripted error is used up by the first patch, so applying the same config again below
  // succeeds.
  json level = changed;
  level["log_level"] = "DEBUG";
  auto failed = h.Apply(level);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error updating registry devices: "));
  EXPECT_EQ(h.Attr("log_level"), "");
  ASSERT_TRUE(h.Apply(level));
  EXPECT_EQ(Mask(Calls("PATCH").back()), "log_level");
  // `changed` has no log level, so going back to it clears "DEBUG". The mask names the field while
  // the body lacks it, which is how a removal is sent.
  json cleared = changed;
  auto emptied = h.Apply(cleared);
  ASSERT_TRUE(emptied) << emptied.error().Message();
  EXPECT_EQ(Mask(Calls("PATCH").back()), "log_level");
  EXPECT_FALSE(json::parse(Calls("PATCH").back().body).contains("logLevel"));
}

TEST_F(CloudIotRegistryTest, AnUnavailableServiceIsRetriedForFiveMinutesThenNothingIsRecorded) {
  auto h = Harness();
  // A thousand error answers outnumber the attempts, so the time limit ends the loop and not a
  // late success.
  cloud->Script({.http_method = "POST"}, Answer::Error(503, "try later", "backendError"), 1000);
  const auto start = clock.Now();
  auto created = h.Apply(CloudIotRegistryConfig());
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(), HasSubstr("try later"));
  // Measured on the fixture's clock, which the retry loop also uses.
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(5));
  EXPECT_GT(Calls("POST").size(), 2u);
  // The create set the id before its first attempt, so this checks that the failure path cleared
  // it again.
  EXPECT_FALSE(h.Exists());
}

TEST_F(CloudIotRegistryTest, ImportNeedsTheFullNameAndAGoneRegistryIsDeleted) {
  auto h = Harness();
  // Stored directly, with no create, so the attributes below can come only from the import and the
  // read after it.
  cloud->Put(kCloudIotRegistryPath, {{"id", "devices"}, {"logLevel", "INFO"}});
  ASSERT_TRUE(h.Import("projects/p/locations/r1/registries/devices"));
  EXPECT_EQ(h.Attr("name"), "devices");
  EXPECT_EQ(h.Attr("region"), "r1");
  EXPECT_EQ(h.Attr("log_level"), "INFO");

  // Taken out of the cloud but not out of the state, so Destroy meets a registry that no longer
  // exists and still has to succeed.
  cloud->Remove(kCloudIotRegistryPath);
  auto destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();

  auto other = Harness();
  auto short_form = other.Import("p/r1/devices");
  ASSERT_FALSE(short_form);
  EXPECT_THAT(short_form.error().Message(),
              HasSubstr("Invalid registry specifier. Expecting: projects/{project}/locations/{region}/registries/{name}"));
}

}  // namespace
}  // namespace provider::dns_build_scheduling
