/*
 * Runs the application resource through a provider harness against a loopback fake cloud and
 * checks both the requests sent and the resulting state. The fixture starts the cloud, adds a
 * route for applications and points the provider's endpoint at it; the tests then apply, refresh,
 * import or destroy and inspect the recorded requests. They cover the request bodies and update
 * mask, the handling of the client secret, and what remains in the state after a failed or
 * unfinished operation. Request indexes count from the last ClearRequests, so a test clears the
 * record before it examines a further step.
 */
#include "provider/hosting/resource_ambrin_application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "provider/hosting/hosting_test_support.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"

namespace provider::hosting {
// Declared here so that the fixture can register the hosting types, the one under test among them.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;
using torvane_testing::fakecloud::ResourceRoute;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A distinctive text, so that finding it in the log can only mean that the secret was written
// there.
constexpr const char* kAmbrinAppSecret = "very-secret-7";

class AmbrinApplication : public ::testing::Test {
 protected:
  // One poll per operation is what gives the single POLL entry in the expected traces.
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.operation_polls = 1}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    // The route names an application by the "id" in the body, as the create call has no name in
    // its path. "name" is filled in by the fake, relative to the base, which is how "apps/p" comes
    // about.
    cloud->AddRoute({.collection = "ambrin/v1/apps",
                     .object = "ambrin/v1/apps/{id}",
                     .naming = ResourceRoute::Naming::kBody,
                     .name_member = "id",
                     .operations = ResourceRoute::Operations::kRest,
                     .base = "ambrin/v1/",
                     .server_fields = {"name"}});
    // Built once and shared by the tests of this fixture. It is not freed, so it outlives the
    // providers that refer to it.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    h.emplace(*core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock}),
              "zentara_ambrin_application");
    auto st = h->Configure({{"access_token", "t"}, {"project", "p"},
                            {"ambrin_custom_endpoint", cloud->URL() + "ambrin/v1/"}});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Entries in extra replace those of the same top-level key, so a test can change the location by
  // passing location_id again.
  static json Config(json extra = json::object()) {
    json c = {{"location_id", "west9"}, {"feature_settings", {{{"split_health_checks", false}}}}};
    c.update(extra);
    return c;
  }
  std::vector<std::string> Trace() const { return hostingtest::Trace(*cloud); }

  // Declared first and thus destroyed last: the cloud and the provider in the harness are both
  // given its address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::optional<platform::vz::Harness> h;
};

TEST_F(AmbrinApplication, CreatesPatchesWithTheWholeMaskAndDestroyForgets) {
  auto applied = h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(Trace(), ElementsAre("POST /ambrin/v1/apps", "POLL /ambrin/v1/apps/p/operations/operation-fake-1",
                                   "GET /ambrin/v1/apps/p"));
  // The false switch must appear in the body, whereas unset texts and the missing Ozra block must
  // not.
  EXPECT_EQ(json::parse(cloud->Requests()[0].body),
            (json{{"id", "p"}, {"locationId", "west9"}, {"featureSettings", {{"splitHealthChecks", false}}}}));
  EXPECT_EQ(h->State()->id, "p");
  EXPECT_EQ(h->Attr("app_id"), "p");
  EXPECT_EQ(h->Attr("name"), "apps/p");
  EXPECT_EQ(h->Attr("feature_settings.0.split_health_checks"), "false");
  // A second plan with the same configuration must find nothing to change, even though the switch
  // is false.
  EXPECT_TRUE(h->Plan(Config())->Empty());

  // Whatever changed, the mask names every path; an Ozra block whose
  // switch is off sends no switch.
  cloud->ClearRequests();
  auto updated = h->Apply(Config({{"auth_domain", "corp.example"}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_THAT(Trace(), ElementsAre("PATCH /ambrin/v1/apps/p?updateMask=authDomain,servingStatus,featureSettings."
                                   "splitHealthChecks,ozra",
                                   "POLL /ambrin/v1/apps/p/operations/operation-fake-2", "GET /ambrin/v1/apps/p"));
  EXPECT_EQ(json::parse(cloud->Requests()[0].body)["authDomain"], "corp.example");
  EXPECT_FALSE(json::parse(cloud->Requests()[0].body).contains("ozra"));

  // The new domain is repeated so that the location is the one difference from the applied
  // configuration.
  auto moved = h->Plan(Config({{"auth_domain", "corp.example"}, {"location_id", "east1"}}));
  ASSERT_FALSE(moved);
  EXPECT_THAT(moved.error().Message(), HasSubstr("Cannot change location_id once the resource is created."));

  cloud->ClearRequests();
  // The capture has to exist before Destroy runs, since the warning is logged during that call.
  torvane_testing::LogCapture log(3);
  ASSERT_TRUE(h->Destroy());
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_THAT(log.All(), HasSubstr("[WARN] Ambrin applications cannot be destroyed once created."));
  // The application is still in the cloud although the resource was destroyed.
  EXPECT_TRUE(cloud->Resource("ambrin/v1/apps/p"));
}

TEST_F(AmbrinApplication, TheClientSecretIsTheConfigurationsAndIsLoggedNowhere) {
  const json ozra = {{"enabled", false}, {"oauth2_client_id", "client-1"}, {"oauth2_client_secret", kAmbrinAppSecret}};
  torvane_testing::LogCapture log(3);
  auto applied = h->Apply(Config({{"ozra", {ozra}}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  // The configured "enabled": false is absent from the body because empty members of this block
  // are dropped.
  EXPECT_EQ(json::parse(cloud->Requests()[0].body)["ozra"],
            (json{{"oauth2ClientId", "client-1"}, {"oauth2ClientSecret", kAmbrinAppSecret}}));
  // The service keeps a digest, never the secret.
  json stored = *cloud->Resource("ambrin/v1/apps/p");
  // Replaces the block the fake had stored from the request, so that the refresh has to find the
  // secret somewhere other than in the answer.
  stored["ozra"] = {{"oauth2ClientId", "client-1"}, {"oauth2ClientSecretSha256", "d1"}};
  cloud->Put("ambrin/v1/apps/p", stored);
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("ozra.0.oauth2_client_secret"), kAmbrinAppSecret);
  EXPECT_EQ(h->Attr("ozra.0.oauth2_client_secret_sha256"), "d1");
  // A secret lost or altered by the refresh would show up here as a difference.
  EXPECT_TRUE(h->Plan(Config({{"ozra", {ozra}}}))->Empty());
  // The capture began before the apply, so create, refresh and plan are all covered by this check.
  EXPECT_THAT(log.All(), ::testing::Not(HasSubstr(kAmbrinAppSecret)));

  // After an import the secret is unknown until configured.
  platform::vz::Harness other(h->provider(), "zentara_ambrin_application");
  ASSERT_TRUE(other.Configure({{"access_token", "t"}, {"project", "p"},
                               {"ambrin_custom_endpoint", cloud->URL() + "ambrin/v1/"}}));
  // A second harness starts with an empty state, so everything it knows about "p" comes from the
  // import's read.
  auto imported = other.Import("p");
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(other.Attr("ozra.0.oauth2_client_id"), "client-1");
  EXPECT_EQ(other.Attr("ozra.0.oauth2_client_secret"), "");
  EXPECT_EQ(other.Attr("project"), "p");
}

TEST_F(AmbrinApplication, AFailedOperationLeavesNoIdAndATimeoutKeepsIt) {
  // The create call itself succeeds and its operation ends in an error, so the id that was set
  // before the wait has to be cleared again.
  cloud->ScriptOperation({.error = {{"code", 9}, {"message", "no capacity"}}});
  auto failed = h->Apply(Config());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error code 9, message: no capacity"));
  EXPECT_FALSE(h->Exists());
  // Makes sure that the next create starts without an application "p" in the cloud.
  cloud->Remove("ambrin/v1/apps/p");

  // This operation does not finish, so the create gives up at its wait limit. The expected message
  // contains the activity text that create passes to the wait.
  cloud->ScriptOperation({.never = true});
  auto late = h->Apply(Config());
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("Error waiting for Ambrin app to create"));
  ASSERT_TRUE(h->State());
  EXPECT_EQ(h->State()->id, "p") << "the application may still come";

  // With the application gone the read gets a 404, and the id kept after the time-out is dropped.
  cloud->Remove("ambrin/v1/apps/p");
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists()) << "a 404 forgets it";
}

}  // namespace
}  // namespace provider::hosting
