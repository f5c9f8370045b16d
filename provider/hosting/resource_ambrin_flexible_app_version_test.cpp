/*
 * Runs the flexible version resource against a fake cloud and checks the requests it sends, the
 * state it keeps and the plans it makes. StartAmbrinFlexible prepares the routes and
 * AmbrinFlexibleConfig gives a valid configuration that the cases vary. A test applies a
 * configuration, reads the recorded trace and posted body, then plans, refreshes, destroys or
 * imports against the same cloud object. Requests pile up in the fake cloud, so tests clear them
 * before a step whose trace they check alone.
 */
#include "provider/hosting/resource_ambrin_flexible_app_version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

// Path of the stored object without the leading slash that traces show; tests use it to edit or
// remove the version behind the resource's back.
constexpr const char* kAmbrinFlexibleVersionObject = "ambrin/v1/apps/p/services/s/versions/v";

::testing::AssertionResult StartAmbrinFlexible(EngineFixture& f) {
  // The service names the version in full.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("name"); };
  // The route hook is set before Start, and f.cloud is used after Start has succeeded.
  auto started = f.Start(kAmbrinFlexibleAppVersion, {{"AmbrinBasePath", "ambrin/v1/"}});
  if (!started) return started;
  // The services themselves, for a destroy that deletes the whole service.
  f.cloud->AddRoute({.collection = "ambrin/v1/apps/{project}/services",
                     .object = "ambrin/v1/apps/{project}/services/{service}",
                     .operations = torvane_testing::fakecloud::ResourceRoute::Operations::kRest,
                     .base = "ambrin/v1/"});
  // The service has to exist as an object of its own, since applying a version posts to its
  // versions collection and creates no service.
  f.cloud->Put("ambrin/v1/apps/p/services/s", {{"id", "s"}, {"name", "apps/p/services/s"}});
  return started;
}

// The merge works on top-level keys: an extra "service" of "t" replaces "s", and an extra block
// replaces the whole block. It cannot take a key away, so tests that need one absent erase it
// afterwards.
json AmbrinFlexibleConfig(json extra = json::object()) {
  json c = {{"service", "s"},
            {"version_id", "v"},
            {"runtime", "python"},
            {"liveness_check", {{{"path", "/alive"}}}},
            {"readiness_check", {{{"path", "/ready"}}}},
            {"manual_scaling", {{{"instances", 1}}}}};
  c.update(extra);
  return c;
}

TEST(AmbrinFlexibleAppVersion, CreatePostsTheWholeVersionAndAnUpdateRedeploysIt) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFlexible(f));
  // An optional lets the log capture end at the reset below, before the later steps of the test
  // run.
  std::optional<core::DebugLog> debug;
  debug.emplace();
  auto applied = f.h->Apply(AmbrinFlexibleConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("POST /ambrin/v1/apps/p/services/s/versions",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-1",
                          "GET /ambrin/v1/apps/p/services/s/versions/v"));
  // The configuration gives just the two paths, the runtime and one instance. The intervals,
  // timeouts, thresholds and serving status are filled in on the way and are part of the posted
  // body.
  const json created = {
      {"id", "v"},
      {"runtime", "python"},
      {"livenessCheck",
       {{"path", "/alive"}, {"checkInterval", "30s"}, {"timeout", "4s"}, {"initialDelay", "300s"},
        {"failureThreshold", 4.0}, {"successThreshold", 2.0}}},
      {"readinessCheck",
       {{"path", "/ready"}, {"checkInterval", "5s"}, {"timeout", "4s"}, {"appStartTimeout", "300s"},
        {"failureThreshold", 2.0}, {"successThreshold", 2.0}}},
      {"manualScaling", {{"instances", 1}}},
      {"servingStatus", "SERVING"},
      {"env", "flex"}};
  EXPECT_EQ(f.Sent("versions.create"), created);
  EXPECT_EQ(f.h->State()->id, "apps/p/services/s/versions/v");
  EXPECT_EQ(f.h->Attr("name"), "apps/p/services/s/versions/v");
  EXPECT_EQ(f.h->Attr("noop_on_destroy"), "false");
  EXPECT_TRUE(debug->log.Has("[DEBUG] Locking \"apps/p\"")) << debug->log.All();
  debug.reset();

  // The same configuration again must give no difference, so the filled-in values that came back
  // from the read do not count as changes.
  auto plan = f.h->Plan(AmbrinFlexibleConfig());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // A new runtime is the whole version posted again, without a mask.
  f.cloud->ClearRequests();
  // The operation number moves from 1 to 2 here, which also shows that the plan in between started
  // no operation.
  auto updated = f.h->Apply(AmbrinFlexibleConfig({{"runtime", "python3"}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("POST /ambrin/v1/apps/p/services/s/versions",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-2",
                          "GET /ambrin/v1/apps/p/services/s/versions/v"));
  json redeployed = created;
  redeployed["runtime"] = "python3";
  EXPECT_EQ(f.Sent("versions.create"), redeployed);
  EXPECT_EQ(f.h->Attr("runtime"), "python3");

  // The destroy switches never reach the cloud: a change of them alone
  // sends nothing.
  f.cloud->ClearRequests();
  // The runtime is repeated as python3 because the helper's default would turn it back to python,
  // and that change would post the version again.
  ASSERT_TRUE(f.h->Apply(AmbrinFlexibleConfig({{"runtime", "python3"}, {"delete_service_on_destroy", true}})));
  EXPECT_TRUE(f.cloud->Requests().empty()) << ::testing::PrintToString(hostingtest::Trace(*f.cloud));
  EXPECT_EQ(f.h->Attr("delete_service_on_destroy"), "true");

  // The service and the version id address the version: another is
  // another version.
  for (const json& moved : {AmbrinFlexibleConfig({{"service", "t"}}), AmbrinFlexibleConfig({{"version_id", "w"}})}) {
    // These configurations also return the runtime to python, but a runtime change went through
    // above as a plain update, so the replacement comes from the address.
    auto replaced = f.h->Plan(moved);
    ASSERT_TRUE(replaced) << replaced.error().Message();
    EXPECT_TRUE(replaced->RequiresNew()) << moved.dump();
  }
}

TEST(AmbrinFlexibleAppVersion, PlansRefuseWhatTheServiceCannotDeploy) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFlexible(f));
  const json automatic = {{{"cpu_utilization", {{{"target_utilization", 0.5}}}}}};
  json noScaling = AmbrinFlexibleConfig();
  noScaling.erase("manual_scaling");
  json noLiveness = AmbrinFlexibleConfig();
  noLiveness.erase("liveness_check");
  json noReadiness = AmbrinFlexibleConfig();
  noReadiness.erase("readiness_check");
  // Starts from the configuration without manual scaling, so that having two scaling blocks cannot
  // be the reason for the refusal.
  json emptyDisk = noScaling;
  emptyDisk["automatic_scaling"] = automatic;
  // A list holding one empty object stands for a block that is written but sets nothing, which
  // differs from leaving the block out.
  emptyDisk["automatic_scaling"][0]["disk_utilization"] = json::array({json::object()});
  const struct {
    const char* name;
    json config;
  } cases[] = {
      {"both scaling blocks", AmbrinFlexibleConfig({{"automatic_scaling", automatic}})},
      {"no scaling block", noScaling},
      {"no liveness check", noLiveness},
      {"no readiness check", noReadiness},
      {"a deployment of build options alone",
       AmbrinFlexibleConfig({{"deployment", {{{"cloud_build_options", {{{"app_yaml_path", "app.yaml"}}}}}}}})},
      {"disk targets that set none", emptyDisk},
      {"no service", [] {
         json c = AmbrinFlexibleConfig();
         c.erase("service");
         return c;
       }()},
      {"no version id", [] {
         json c = AmbrinFlexibleConfig();
         c.erase("version_id");
         return c;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(f.h->Plan(c.config));
  }
  // The accepted counterpart: automatic scaling without manual scaling, and a deployment that
  // names a container. It shows that neither block is refused for its mere presence.
  json ok = noScaling;
  ok["automatic_scaling"] = automatic;
  ok["deployment"] = {{{"container", {{{"image", "registry.example/app:1"}}}}}};
  auto plan = f.h->Plan(ok);
  EXPECT_TRUE(plan) << plan.error().Message();
  // Refused and accepted plans alike are settled without a request to the cloud.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(AmbrinFlexibleAppVersion, BlocksConvertByTheirOwnRules) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFlexible(f));
  json config = AmbrinFlexibleConfig({
      {"network", {{{"name", "net"}, {"subnetwork", "sn"}, {"session_affinity", false}}}},
      {"resources", {{{"cpu", 2}, {"volumes", {{{"name", "scratch"}, {"volume_type", "tmpfs"}, {"size_gb", 1}}}}}}},
      {"deployment",
       {{{"files",
          {{{"name", "a"}, {"source_url", "https://storage.example/b/a1"}},
           {{"name", "a"}, {"source_url", "https://storage.example/b/a2"}, {"sha1_sum", "abc"}},
           {{"name", "b"}, {"source_url", "https://storage.example/b/b"}}}}}}},
      {"env_variables", {{"MODE", "prod"}}},
  });
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("versions.create");
  // The session affinity was configured as false and is left out of the body; the subnetwork
  // travels under another name.
  EXPECT_EQ(sent["network"], (json{{"name", "net"}, {"subnetworkName", "sn"}}));
  EXPECT_EQ(sent["resources"],
            (json{{"cpu", 2}, {"volumes", {{{"name", "scratch"}, {"volumeType", "tmpfs"}, {"sizeGb", 1}}}}}));
  EXPECT_EQ(sent["envVariables"], (json{{"MODE", "prod"}}));
  // One member per file name; a file without a checksum sends it empty.
  const json files = sent["deployment"]["files"];
  // Three file entries were configured, but "a" occurs twice, so the map has two members.
  ASSERT_EQ(files.size(), 2u) << files.dump();
  // Either entry for "a" may win, but it must win whole: the checksum and the URL have to come
  // from the same entry.
  EXPECT_TRUE(files["a"] == (json{{"sha1Sum", "", }, {"sourceUrl", "https://storage.example/b/a1"}}) ||
              files["a"] == (json{{"sha1Sum", "abc"}, {"sourceUrl", "https://storage.example/b/a2"}}))
      << files.dump();
  EXPECT_EQ(files["b"], (json{{"sha1Sum", ""}, {"sourceUrl", "https://storage.example/b/b"}}));
  EXPECT_EQ(f.h->Attr("network.0.subnetwork"), "sn");

  // Integers read back from a text or by their integer part; empty volumes
  // drop; what the service does not give back stays as configured.
  for (const json& cpu : {json("2"), json(2.9)}) {
    SCOPED_TRACE(cpu.dump());
    // Edits a copy of the stored object and puts it back, so the refresh meets forms the resource
    // did not send. In the second pass the erased members are already missing, and erasing them
    // again does nothing.
    json stored = *f.cloud->Resource(kAmbrinFlexibleVersionObject);
    stored["resources"] = {{"cpu", cpu},
                           {"volumes", {json::object(), {{"name", "scratch"}, {"volumeType", "tmpfs"}, {"sizeGb", "1"}}}}};
    stored.erase("envVariables");
    stored.erase("deployment");
    f.cloud->Put(kAmbrinFlexibleVersionObject, stored);
    ASSERT_TRUE(f.h->Refresh());
    // The text "2" and the number 2.9 both read as 2, which equals the configured value and keeps
    // the final plan empty.
    EXPECT_EQ(f.h->Get("resources.0.cpu"), 2);
    EXPECT_EQ(f.h->Get("resources.0.volumes"),
              (json{{{"name", "scratch"}, {"volume_type", "tmpfs"}, {"size_gb", 1}}}));
    EXPECT_EQ(f.h->Attr("env_variables.MODE"), "prod");
    // State holds the three configured entries, although the body carried two members.
    EXPECT_EQ(f.h->Get("deployment.0.files").size(), 3u);
  }
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  // Collects the names of differing attributes for the failure message.
  std::string changed;
  for (const auto& [key, diff] : plan->attributes) changed += key + " ";
  EXPECT_TRUE(plan->Empty()) << changed;
}

TEST(AmbrinFlexibleAppVersion, TheSwitchesChooseWhatADestroyRemoves) {
  // With both switches on, keeping wins: nothing is sent and the resource just leaves the state.
  // In the other cases the operation number is 2 because the create before it took number 1.
  const struct {
    const char* name;
    json switches;
    bool gone;  // the object is gone already
    std::vector<std::string> trace;
    const char* log;
  } cases[] = {
      {"kept", {{"noop_on_destroy", true}, {"delete_service_on_destroy", true}}, false, {},
       "[DEBUG] Keeping the AppVersion \"apps/p/services/s/versions/v\""},
      {"the whole service", {{"delete_service_on_destroy", true}}, false,
       {"DELETE /ambrin/v1/apps/p/services/s", "POLL /ambrin/v1/apps/p/operations/operation-fake-2"},
       "[DEBUG] Deleting Service \"apps/p/services/s/versions/v\""},
      {"the version", json::object(), false,
       {"DELETE /ambrin/v1/apps/p/services/s/versions/v", "POLL /ambrin/v1/apps/p/operations/operation-fake-2"},
       "[DEBUG] Deleting AppVersion \"apps/p/services/s/versions/v\""},
      {"a version gone already", json::object(), true, {"DELETE /ambrin/v1/apps/p/services/s/versions/v"},
       "[WARN] Removing AppVersion because it's gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartAmbrinFlexible(f));
    ASSERT_TRUE(f.h->Apply(AmbrinFlexibleConfig(c.switches)));
    // The object vanishes without the resource knowing. The DELETE then starts no operation, so
    // the trace has no poll, and the destroy still succeeds.
    if (c.gone) f.cloud->Remove(kAmbrinFlexibleVersionObject);
    f.cloud->ClearRequests();
    // Capture begins after the apply, which takes the lock on "apps/p" itself and would break the
    // check below that this key is not locked.
    core::DebugLog debug;
    auto destroyed = f.h->Destroy();
    ASSERT_TRUE(destroyed) << destroyed.error().Message();
    EXPECT_FALSE(f.h->Exists());
    EXPECT_EQ(hostingtest::Trace(*f.cloud), c.trace);
    EXPECT_TRUE(debug.log.Has(c.log)) << debug.log.All();
    // The delete holds the service's key, never the application's.
    EXPECT_FALSE(debug.log.Has("Locking \"apps/p\"")) << debug.log.All();
    // The kept case sends nothing, so no lock is expected of it. The closing quote in the searched
    // text keeps "apps/p" from matching the longer service key.
    if (!c.trace.empty()) {
      EXPECT_TRUE(debug.log.Has("Locking \"apps/p/services/s\"")) << debug.log.All();
    }
  }
}

TEST(AmbrinFlexibleAppVersion, ImportsGiveTheFullIdAndTheSwitchesOff) {
  for (const char* id : {"apps/p/services/s/versions/v", "p/s/v", "s/v"}) {
    SCOPED_TRACE(id);
    EngineFixture f;
    ASSERT_TRUE(StartAmbrinFlexible(f));
    ASSERT_TRUE(f.h->Apply(AmbrinFlexibleConfig()));
    // Dropping the state leaves the object in the cloud, so the import has to rebuild everything
    // from the id and a read.
    f.h->SetState(std::nullopt);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    // The form "s/v" names no project, yet the id comes out with "p", as for the longer forms.
    EXPECT_EQ(f.h->State()->id, "apps/p/services/s/versions/v");
    EXPECT_EQ(f.h->Attr("service"), "s");
    EXPECT_EQ(f.h->Attr("version_id"), "v");
    // The posted body has no member for either switch, so the import has to supply false itself.
    EXPECT_EQ(f.h->Attr("noop_on_destroy"), "false");
    EXPECT_EQ(f.h->Attr("delete_service_on_destroy"), "false");
    EXPECT_EQ(f.h->Attr("runtime"), "python");
  }
}

}  // namespace
}  // namespace provider::hosting
