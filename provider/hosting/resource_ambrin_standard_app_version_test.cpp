/*
 * Runs the version resource against the fixture's cloud and compares the recorded requests, the
 * sent bodies and the state. One test follows a create and then a refresh from an altered answer;
 * the other follows refused plans, a change of a local switch, a redeployment and a destroy.
 * Within a test the steps depend on their order, since state and operation numbers carry over from
 * one to the next.
 */
#include "provider/hosting/resource_ambrin_standard_app_version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

// The read fetches this path, so rewriting the object stored under it makes the next refresh see a
// change from outside.
constexpr const char* kAmbrinStandardVersionObject = "ambrin/v1/apps/p/services/s/versions/v";

// The base names no scaling mode, so a test can add the one it wants without meeting the conflict
// rule. Top-level keys in extra replace the base's whole: a deployment given there drops the zip
// archive.
json AmbrinStandardConfig(json extra = json::object()) {
  json c = {{"service", "s"},
            {"version_id", "v"},
            {"runtime", "python39"},
            {"deployment", {{{"zip", {{{"source_url", "https://storage.example/b/app.zip"}}}}}}}};
  c.update(extra);
  return c;
}

TEST(AmbrinStandardAppVersion, CreateSendsHandlersInOrderAndReadsTheBlocksBack) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kAmbrinStandardAppVersion, {{"AmbrinBasePath", "ambrin/v1/"}}));
  f.PutParent("ambrin/v1/apps/p/services/s", {{"id", "s"}, {"name", "apps/p/services/s"}});
  // The first handler is empty to test that positions hold, and the false values and empty maps
  // are there to show that they are left out of the body.
  const json config = AmbrinStandardConfig({
      {"threadsafe", false},
      {"env_variables", json::object()},
      {"handlers",
       {json::object(),
        {{"url_regex", "/static/.*"},
         {"static_files", {{{"path", "static"}, {"http_headers", json::object()}, {"require_matching_file", false}}}}},
        {{"url_regex", ".*"}, {"script", {{{"script_path", "auto"}}}}}}},
      {"libraries", {{{"name", "lib"}, {"version", "latest"}}}},
      {"basic_scaling", {{{"max_instances", 3}}}},
  });
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("POST /ambrin/v1/apps/p/services/s/versions",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-1",
                          "GET /ambrin/v1/apps/p/services/s/versions/v"));
  // False, empty maps and empty blocks stay out; an empty handler keeps its
  // place.
  EXPECT_EQ(f.Sent("versions.create"),
            (json{{"id", "v"},
                  {"runtime", "python39"},
                  {"handlers",
                   {json::object(),
                    {{"urlRegex", "/static/.*"}, {"staticFiles", {{"path", "static"}}}},
                    {{"urlRegex", ".*"}, {"script", {{"scriptPath", "auto"}}}}}},
                  {"libraries", {{{"name", "lib"}, {"version", "latest"}}}},
                  {"deployment", {{"zip", {{"sourceUrl", "https://storage.example/b/app.zip"}}}}},
                  {"basicScaling", {{"maxInstances", 3}, {"idleTimeout", "900s"}}}}));
  EXPECT_EQ(f.h->State()->id, "apps/p/services/s/versions/v");
  // The empty handler, of which the service holds no member, keeps its
  // place in the state, so the plan settles.
  EXPECT_EQ(f.h->Get("handlers").size(), 3u);
  auto settled = f.h->Plan(config);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty());

  // Empty objects in the answer's lists drop; integers read back from texts.
  json stored = *f.cloud->Resource(kAmbrinStandardVersionObject);
  stored["libraries"] = {{{"name", "lib"}, {"version", "latest"}}, json::object(), {{"name", "other"}}};
  stored["basicScaling"] = {{"maxInstances", "4"}, {"idleTimeout", "900s"}};
  // An empty scaling object stands for a mode that is not in use and must come back as an empty
  // list beside basic_scaling.
  stored["automaticScaling"] = json::object();
  // With the deployment gone from the answer, the source_url checked below can only come from the
  // earlier state.
  stored.erase("deployment");
  f.cloud->Put(kAmbrinStandardVersionObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("libraries").size(), 2u);
  EXPECT_EQ(f.h->Attr("libraries.1.name"), "other");
  EXPECT_EQ(f.h->Get("basic_scaling.0.max_instances"), 4);
  EXPECT_EQ(f.h->Get("handlers").size(), 3u) << "the state's empty handler stays in its place";
  EXPECT_EQ(f.h->Attr("handlers.1.url_regex"), "/static/.*");
  EXPECT_EQ(f.h->Attr("deployment.0.zip.0.source_url"), "https://storage.example/b/app.zip");
  EXPECT_EQ(f.h->Get("automatic_scaling"), json::array());

}

// The operation numbers serve as a count of writes. The first apply takes operation 1, the
// redeployment 2 and the destroy 3, so the apply that only sets noop_on_destroy started none;
// clearing the recorded requests does not reset the numbering.
TEST(AmbrinStandardAppVersion, UpdatesRedeployTheWholeVersionAndSwitchesStayLocal) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kAmbrinStandardAppVersion, {{"AmbrinBasePath", "ambrin/v1/"}}));
  f.PutParent("ambrin/v1/apps/p/services/s", {{"id", "s"}, {"name", "apps/p/services/s"}});
  const json basic = {{{"max_instances", 3}}};
  // Two scaling blocks, or a deployment of neither an archive nor files, is
  // refused before anything is sent.
  EXPECT_FALSE(f.h->Plan(AmbrinStandardConfig({{"basic_scaling", basic}, {"manual_scaling", {{{"instances", 1}}}}})));
  // The empty block replaces the base's archive, so neither deployment.0.zip nor
  // deployment.0.files is set and the at-least-one rule fails.
  EXPECT_FALSE(f.h->Plan(AmbrinStandardConfig({{"deployment", {json::object()}}})));
  EXPECT_TRUE(f.cloud->Requests().empty());

  ASSERT_TRUE(f.h->Apply(AmbrinStandardConfig({{"basic_scaling", basic}})));
  f.cloud->ClearRequests();
  // Only the destroy switch differs from the applied configuration, so the new value goes into the
  // state without a request.
  ASSERT_TRUE(f.h->Apply(AmbrinStandardConfig({{"basic_scaling", basic}, {"noop_on_destroy", true}})));
  EXPECT_TRUE(f.cloud->Requests().empty()) << ::testing::PrintToString(hostingtest::Trace(*f.cloud));
  EXPECT_EQ(f.h->Attr("noop_on_destroy"), "true");

  // The timeout changes together with the switch, which shows that a real change posts the whole
  // version while the switch still stays out of the body. Turning the switch off again also lets
  // the destroy below send its DELETE.
  const json idle = {{{"max_instances", 3}, {"idle_timeout", "60s"}}};
  ASSERT_TRUE(f.h->Apply(AmbrinStandardConfig({{"basic_scaling", idle}, {"noop_on_destroy", false}})));
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("POST /ambrin/v1/apps/p/services/s/versions",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-2",
                          "GET /ambrin/v1/apps/p/services/s/versions/v"));
  EXPECT_EQ(f.Sent("versions.create"),
            (json{{"id", "v"},
                  {"runtime", "python39"},
                  {"deployment", {{"zip", {{"sourceUrl", "https://storage.example/b/app.zip"}}}}},
                  {"basicScaling", {{"maxInstances", 3}, {"idleTimeout", "60s"}}}}));
  EXPECT_EQ(f.h->Attr("noop_on_destroy"), "false");

  f.cloud->ClearRequests();
  // The log capture has to exist before the destroy runs, or the message checked afterwards would
  // be missed.
  core::DebugLog debug;
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("DELETE /ambrin/v1/apps/p/services/s/versions/v",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-3"));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished deleting AppVersion \"apps/p/services/s/versions/v\"")) << debug.log.All();
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::hosting
