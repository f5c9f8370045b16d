/*
 * Drives the environment resource end to end against a fake cloud held in memory, after checking
 * its validators and diff suppressors as plain functions. The fixture starts the fake, builds a
 * provider that sends its calls there, and opens a harness that plans, applies, imports and
 * destroys one resource while keeping its state. Each scenario applies a configuration and then
 * compares three things: the requests the fake recorded, the bodies and update masks in them, and
 * the attributes left in the state. The recorded requests pile up over a test, so a scenario
 * clears them before the step whose traffic it compares.
 */
#include "provider/analytics/resource_composer_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/analytics/analytics_test_support.h"
#include "provider/analytics/composer_cloud_test.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::analytics {
// Declared by hand so that the fixture can fill a registry with it; the signature has to stay in
// step with the definition, or the test no longer links.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The same environment in two spellings: the id is what the state and the API's name field hold,
// the path adds the API version. The path has no leading slash, as the fake's Put, Remove and
// Resource take it, so expected trace lines put "/" in front.
constexpr const char* kComposerEnvironmentId = "projects/p/locations/r/environments/e";
constexpr const char* kComposerEnvironmentPath = "v1beta1/projects/p/locations/r/environments/e";

// Keeps the message texts in the order the validator reported them, so that a test can compare the
// full list and notice an extra error as well as a lacking one.
std::vector<std::string> ComposerErrors(const platform::vz::Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& e : d.errors) out.push_back(e.Message());
  return out;
}

TEST(ComposerEnvironmentChecks, ValidatorsAndImageVersions) {
  // ElementsAre wants exactly one message, so this also shows that the lowercase "numpy" with a
  // version range passes.
  EXPECT_THAT(ComposerErrors(validateComposerEnvironmentPypiPackages(json{{"PyPI", ""}, {"numpy", ">=1.0"}}, "k")),
              ElementsAre("PYPI package \"PyPI\" can only contain lowercase characters"));

  // An empty error means that the name is accepted. The pattern's closing dot asks for one more
  // character after the first, which is why the single letter "A" is refused.
  const struct {
    const char* name;
    std::string error;
  } vars[] = {
      {"SQL_USER", "env_variable \"SQL_USER\" is a reserved name and cannot be used"},
      {"AIRFLOW__CORE__X",
       "env_variable \"AIRFLOW__CORE__X\" cannot match reserved Airflow variable names with regexp "
       "\"AIRFLOW__[A-Z0-9_]+__[A-Z0-9_]+\""},
      {"A", "env_variable \"A\" must match regexp \"[a-zA-Z_][a-zA-Z0-9_]*.\""},
      {"1AB", ""},
      {"MY_VAR", ""},
  };
  // Each name is checked alone in a map of one entry, so a message can come from no other
  // variable; the name is printed when a row fails.
  for (const auto& v : vars) {
    std::vector<std::string> got = ComposerErrors(validateComposerEnvironmentEnvVariables(json{{v.name, "x"}}, "k"));
    EXPECT_EQ(got, v.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{v.error}) << v.name;
  }

  // "composer-latest" stands for whichever composer version is stored, but the Airflow parts must
  // still agree: 1.10 matches 1.10.0, while 1.10.3 does not match 1.10.2. The short form counts as
  // equal in the Airflow part only; composer-1.8 against composer-1.8.0 remains a difference.
  // Texts of another form are the same only when they are identical.
  const struct {
    const char* stored;
    const char* configured;
    bool same;
  } versions[] = {
      {"composer-1.8.0-airflow-1.10.0", "composer-latest-airflow-1.10", true},
      {"composer-1.8.1-airflow-1.10.2", "composer-1.8.0-airflow-1.10.2", false},
      {"composer-1.8.0-airflow-1.10.2", "composer-latest-airflow-1.10.3", false},
      {"composer-1.8.0-airflow-1.10.2", "composer-1.8-airflow-1.10.2", false},
      {"something", "something", true},
      {"something", "composer-latest-airflow-1.10", false},
  };
  // No resource data is passed, so the verdict has to come from the two texts alone.
  for (const auto& v : versions)
    EXPECT_EQ(composerImageVersionDiffSuppress("k", v.stored, v.configured, nullptr), v.same)
        << v.stored << " against " << v.configured;
  EXPECT_TRUE(versionsEqual("1.10", "1.10.0").value_or(false));
  // Tests the Result and not the bool inside it: "x" is no version, so the call must fail rather
  // than answer "not equal".
  EXPECT_FALSE(versionsEqual("1.10", "x"));

  // A stored email equals a configured link whose last segment is that email; two different emails
  // stay a difference.
  EXPECT_TRUE(compareServiceAccountEmailToLink("k", "sa@p.iam.example", "projects/p/serviceAccounts/sa@p.iam.example",
                                               nullptr));
  EXPECT_FALSE(compareServiceAccountEmailToLink("k", "sa@p.iam.example", "other@p.iam.example", nullptr));
  EXPECT_THAT(ComposerErrors(validateServiceAccountRelativeNameOrEmail(json("nobody"), "service_account")),
              ElementsAre(HasSubstr("\"service_account\" (\"nobody\") doesn't match regexp")));
}

class ComposerEnvironment : public ::testing::Test {
 protected:
  // The provider's zone "y" differs from the node zone "z" used in the tests, so a machine type
  // resolved in the wrong zone would show up in the request body.
  void SetUp() override { Start({{"region", "r"}, {"zone", "y"}}); }
  // The ASSERT macros leave only this function when they fail; they need a void return type, which
  // is why the results go into members.
  void Start(json settings) {
    // The fake and the provider get the same clock, so both sides of an operation wait agree on
    // the time.
    std::optional<core::TestCloud> c =
        core::StartTestCloud({.services = analyticstest::ComposerServices(), .operation_polls = 1}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    analyticstest::InstallComposerEnvironments(*cloud);
    // Built on the first call and shared by the later tests in the process. It is never deleted,
    // so it outlives each provider made from it.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    provider = core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock});
    h.emplace(*provider, "zentara_composer_environment");
    // These three keys overwrite the caller's, while region and zone stay as passed. The endpoint
    // ends in "v1beta1/", which is where the version in the expected paths comes from.
    settings.update({{"access_token", "t"}, {"project", "p"}, {"composer_custom_endpoint", cloud->URL() + "v1beta1/"}});
    // Kept so that a test can open a second harness with the same settings on the same fake cloud.
    configured = settings;
    auto st = h->Configure(settings);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Blocks are lists in this schema, so the config goes in as a list of one; an empty one is left
  // out altogether. The extra keys are merged last and win: a config of node_count 3 with the
  // extra name "f" gives name "f" and config [{node_count: 3}].
  static json Env(json config = json::object(), json extra = json::object()) {
    json c = {{"name", "e"}};
    if (!config.empty()) c["config"] = json::array({config});
    c.update(extra);
    return c;
  }
  // Wraps the settings as the one software_config block, ready to be passed to Env as its config.
  static json Software(json sw) { return {{"software_config", json::array({std::move(sw)})}}; }
  // The requests without the operation polls.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const std::string& line : analyticstest::Trace(*cloud))
      if (line.find("/operations/") == std::string::npos) out.push_back(line);
    return out;
  }
  // Later matches overwrite earlier ones, so the last request wins; without a match the result is
  // a JSON null. The argument is the API method's name, such as
  // projects.locations.environments.patch, not the HTTP verb.
  json LastBody(const std::string& method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = json::parse(r.body);
    return out;
  }
  // One entry for each PATCH in the order sent, so a comparison checks the number of patches and
  // their sequence too.
  std::vector<std::string> Masks() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests())
      if (r.method == "projects.locations.environments.patch") out.push_back(core::Query(r, "updateMask"));
    return out;
  }

  // Members are destroyed in reverse order: the harness first, then the provider and the fake, and
  // the clock last. The provider holds a pointer to the clock, so the clock has to stay declared
  // before it.
  torvane_testing::FakeClock clock;
  json configured;
  std::unique_ptr<FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;
  std::optional<platform::vz::Harness> h;
};

TEST_F(ComposerEnvironment, ThePypiPackagesFollowTheCreateByAPatch) {
  json config = Env({{"node_config", {{{"zone", "z"}, {"machine_type", "m"}}}},
                     {"software_config", {{{"pypi_packages", {{"numpy", ">=1.16"}}}, {"image_version", "composer-1.8.0-airflow-1.10.0"}}}}},
                    {{"labels", {{"team", "a"}}}});
  ASSERT_TRUE(h->Apply(config));
  // Order matters here: the packages are patched in only after the POST. This route reads the
  // environment twice, against once for the create without packages at the end of this test.
  EXPECT_THAT(Trace(), ElementsAre("POST /v1beta1/projects/p/locations/r/environments",
                                   std::string("PATCH /") + kComposerEnvironmentPath +
                                       "?updateMask=config.softwareConfig.pypiPackages",
                                   std::string("GET /") + kComposerEnvironmentPath,
                                   std::string("GET /") + kComposerEnvironmentPath));
  json created = LastBody("projects.locations.environments.create");
  EXPECT_EQ(created["name"], kComposerEnvironmentId);
  EXPECT_EQ(created["labels"], (json{{"team", "a"}}));
  EXPECT_EQ(created["config"]["nodeConfig"],
            (json{{"location", "projects/p/zones/z"}, {"machineType", "projects/p/zones/z/machineTypes/m"}}))
      << "a bare machine type is the node zone's, whatever the provider's zone";
  // Compared as a whole object, so the packages turning up in the create body as well would fail
  // the test.
  EXPECT_EQ(created["config"]["softwareConfig"], (json{{"imageVersion", "composer-1.8.0-airflow-1.10.0"}}));
  EXPECT_EQ(LastBody("projects.locations.environments.patch"),
            (json{{"config", {{"softwareConfig", {{"pypiPackages", {{"numpy", ">=1.16"}}}}}}}}));
  EXPECT_EQ(h->State()->id, kComposerEnvironmentId);
  EXPECT_EQ(h->Attr("config.0.airflow_uri"), std::string("https://airflow.example/") + kComposerEnvironmentId);
  // The request carried full zone and machine type links where the configuration says "z" and "m";
  // the empty plan shows that the two spellings do not count as a change.
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // Without packages: no PATCH, one read.
  platform::vz::Harness other(*provider, "zentara_composer_environment");
  ASSERT_TRUE(other.Configure(configured));
  // The fake is shared with the first harness, so its requests have to go before the second trace
  // is compared.
  cloud->ClearRequests();
  ASSERT_TRUE(other.Apply(Env({{"node_count", 3}}, {{"name", "f"}})));
  EXPECT_THAT(Trace(), ElementsAre("POST /v1beta1/projects/p/locations/r/environments",
                                   "GET /v1beta1/projects/p/locations/r/environments/f"));
}

// A package of the empty version is any version: it goes in the patch
// that follows the create, and in the patch that adds it to an environment.
TEST_F(ComposerEnvironment, APackageOfAnyVersionIsSentAndSettles) {
  const json packages = {{"numpy", ""}, {"scipy", ">=1.1"}};
  json config = Env({{"software_config", {{{"pypi_packages", packages}}}}});
  ASSERT_TRUE(h->Apply(config));
  EXPECT_EQ(LastBody("projects.locations.environments.patch"),
            (json{{"config", {{"softwareConfig", {{"pypiPackages", packages}}}}}}));
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  platform::vz::Harness added(*provider, "zentara_composer_environment");
  ASSERT_TRUE(added.Configure(configured));
  json bare = Env({{"node_count", 3}}, {{"name", "f"}});
  ASSERT_TRUE(added.Apply(bare));
  // The environment already exists in this harness's state, so the next Apply is an update: one
  // PATCH for the packages and no create.
  bare["config"][0]["software_config"] = {{{"pypi_packages", {{"numpy", ""}}}}};
  cloud->ClearRequests();
  ASSERT_TRUE(added.Apply(bare));
  EXPECT_THAT(Masks(), ElementsAre("config.softwareConfig.pypiPackages"));
  EXPECT_EQ(LastBody("projects.locations.environments.patch"),
            (json{{"config", {{"softwareConfig", {{"pypiPackages", {{"numpy", ""}}}}}}}}));
  auto settled = added.Plan(bare);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty());
}

TEST_F(ComposerEnvironment, PlanRefusesBadValuesBeforeAnyRequest) {
  // Each error is a fragment looked for in the full message. The empty config block is written by
  // hand because Env would drop it, and the case needs a block that is present but has nothing in
  // it.
  const struct {
    const char* what;
    json config;
    const char* error;
  } cases[] = {
      {"a machine type of another zone",
       Env({{"node_config", {{{"zone", "z"}, {"machine_type", "projects/p/zones/x/machineTypes/m"}}}}}),
       "node_config machine_type \"projects/p/zones/x/machineTypes/m\" must be in node_config zone \"z\""},
      {"a package in capitals", Env(Software({{"pypi_packages", {{"PyPI", "1"}}}})), "can only contain lowercase"},
      {"a reserved variable", Env(Software({{"env_variables", {{"SQL_USER", "u"}}}})), "is a reserved name"},
      {"an image version of another form", Env(Software({{"image_version", "1.8"}})), "doesn't match regexp"},
      {"two nodes", Env({{"node_count", 2}}), "to be at least (3), got 2"},
      {"an empty config block", {{"name", "e"}, {"config", {json::object()}}}, "must be specified"},
      {"a name in capitals", {{"name", "E"}}, "doesn't match regexp"},
  };
  for (const auto& c : cases) {
    auto applied = h->Apply(c.config);
    ASSERT_FALSE(applied) << c.what;
    EXPECT_THAT(applied.error().Message(), HasSubstr(c.error)) << c.what;
  }
  // Nothing is cleared in this test, so the empty list covers the provider's configuration and all
  // the refused cases together.
  EXPECT_THAT(cloud->Requests(), IsEmpty());
}

TEST_F(ComposerEnvironment, AFailedCreateCleansUpAfterItsOperation) {
  // What the failed create leaves behind decides the clean-up: an environment still being created
  // is left alone and named in the error, a vanished one needs nothing, and one in ERROR is
  // deleted. Keep the ERROR case last, because the check after the loop looks at the final request
  // it made.
  const struct {
    const char* what;
    const char* left;  // the state the failed create leaves, "" for none
    std::vector<std::string> trace;
    std::string error;
  } cases[] = {
      {"still creating", "CREATING",
       {"POST /v1beta1/projects/p/locations/r/environments", std::string("GET /") + kComposerEnvironmentPath},
       std::string("Error waiting to create Environment: Error waiting for Creating Environment: Error code 3, "
                   "message: quota. An initial environment was or is still being created, and clean up failed "
                   "with error: Getting creation operation state failed while waiting for environment to finish "
                   "creating, but environment seems to still be in 'CREATING' state. Wait for operation to finish "
                   "and either manually delete environment or import \"") +
           kComposerEnvironmentId + "\" into your state."},
      {"gone", "",
       {"POST /v1beta1/projects/p/locations/r/environments", std::string("GET /") + kComposerEnvironmentPath},
       "Error waiting to create Environment: Error waiting for Creating Environment: Error code 3, message: quota"},
      {"left in error", "ERROR",
       {"POST /v1beta1/projects/p/locations/r/environments", std::string("GET /") + kComposerEnvironmentPath,
        std::string("DELETE /") + kComposerEnvironmentPath},
       "Error waiting to create Environment: Error waiting for Creating Environment: Error code 3, message: quota"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string left = c.left;
    // Replaces the fake's own create: it stores an environment in the wanted state, or none, and
    // then hands out an operation. The state is captured by value because the handler is kept
    // after this statement.
    cloud->Handle("projects.locations.environments.create", [left](const Recorded&, FakeCloud& fc) {
      if (!left.empty()) fc.Put(kComposerEnvironmentPath, {{"name", kComposerEnvironmentId}, {"state", left}});
      return Answer::JSON(fc.NewOperation("projects/p/locations/r/operations", nullptr));
    });
    cloud->ClearRequests();
    // Scripts the outcome of the create's operation only; the delete in the last case runs without
    // a scripted error.
    cloud->ScriptOperation({.error = {{"code", 3}, {"message", "quota"}}});
    auto failed = h->Apply(Env({{"node_count", 3}}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), c.error);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_FALSE(h->Exists());
    // Takes the leftover away so that the next case, above all "gone", starts without an
    // environment.
    cloud->Remove(kComposerEnvironmentPath);
  }
  // The trace leaves out operation polls and ends with the DELETE, so a GET as the very last
  // recorded request must be a poll of the delete's operation.
  EXPECT_EQ(cloud->Requests().back().http_method, "GET") << "the clean-up's delete was waited for";

  // A wait that runs out keeps the id and cleans nothing: the next read
  // adopts the environment.
  analyticstest::InstallComposerEnvironments(*cloud);
  cloud->ClearRequests();
  // The operation never finishes, so the create's wait ends by its time limit instead of by an
  // error from the service. The loop's create handler has been replaced by the standard one again,
  // so the environment does come into being.
  cloud->ScriptOperation({.never = true});
  auto late = h->Apply(Env({{"node_count", 3}}));
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("Error waiting to create Environment"));
  EXPECT_THAT(Trace(), ElementsAre("POST /v1beta1/projects/p/locations/r/environments"));
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(h->State()->id, kComposerEnvironmentId);
  ASSERT_TRUE(h->Refresh());
  EXPECT_TRUE(h->Exists());
}

TEST_F(ComposerEnvironment, UpdatesOnePatchPerFieldAndKeepsOnlyWhatWasApplied) {
  json before = Env({{"node_count", 3}, {"software_config", {{{"image_version", "composer-1.8.0-airflow-1.10.0"},
                                                              {"airflow_config_overrides", {{"core-x", "1"}}}}}}},
                    {{"labels", {{"team", "a"}}}});
  ASSERT_TRUE(h->Apply(before));
  json after = Env({{"node_count", 4}, {"software_config", {{{"image_version", "composer-1.9.0-airflow-1.10.0"},
                                                             {"airflow_config_overrides", {{"core-x", "1"}}}}}}},
                   {{"labels", {{"team", "b"}}}});
  cloud->ClearRequests();
  ASSERT_TRUE(h->Apply(after));
  // The patches go out in a fixed order that is not the order of the configuration, and the
  // unchanged override is not sent.
  EXPECT_THAT(Masks(), ElementsAre("config.softwareConfig.imageVersion", "config.nodeCount", "labels"));
  EXPECT_EQ(LastBody("projects.locations.environments.patch"), (json{{"labels", {{"team", "b"}}}}));
  EXPECT_TRUE(h->Plan(after)->Empty());

  // Every override removed: the mask alone clears them.
  json cleared = after;
  cleared["config"][0]["software_config"][0].erase("airflow_config_overrides");
  cloud->ClearRequests();
  ASSERT_TRUE(h->Apply(cleared));
  EXPECT_THAT(Masks(), ElementsAre("config.softwareConfig.airflowConfigOverrides"));
  // The body is empty because there is no value left to send; the field is named in the mask only.
  EXPECT_EQ(LastBody("projects.locations.environments.patch"), json::object());
  EXPECT_EQ(h->Attr("config.0.software_config.0.airflow_config_overrides.%"), "0");

  // The second PATCH fails: only the image version reaches the state.
  json next = cleared;
  next["config"][0]["software_config"][0]["image_version"] = "composer-1.10.0-airflow-1.10.0";
  next["config"][0]["node_count"] = 5;
  next["labels"] = {{"team", "c"}};
  cloud->ClearRequests();
  // Outcomes are used up in order: the first PATCH succeeds and the second fails. The labels would
  // be third, and the masks below show that they are never sent.
  cloud->ScriptOperation({});
  cloud->ScriptOperation({.error = {{"code", 9}, {"message", "too many nodes"}}});
  auto failed = h->Apply(next);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error waiting to update Environment: "));
  EXPECT_THAT(failed.error().Message(), HasSubstr("too many nodes"));
  EXPECT_THAT(Masks(), ElementsAre("config.softwareConfig.imageVersion", "config.nodeCount"));
  EXPECT_EQ(h->Attr("config.0.software_config.0.image_version"), "composer-1.10.0-airflow-1.10.0");
  // Still 4 from the earlier update, not the 5 that failed; the labels likewise stay at "b". A
  // later plan can therefore find the changes that are still to be made.
  EXPECT_EQ(h->Attr("config.0.node_count"), "4");
  EXPECT_EQ(h->Attr("labels.team"), "b");

  // Setting a node zone on the existing environment cannot be patched in, so the plan asks for a
  // replacement; it is not applied.
  auto moved = h->Plan(Env({{"node_config", {{{"zone", "z"}}}}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

// The region is the last segment of what is written (getRegion), and the read
// keeps that name: each form plans nothing, another region replaces.
TEST_F(ComposerEnvironment, ARegionInAnyFormOfItsNameSettles) {
  ASSERT_TRUE(h->Apply(Env({}, {{"region", "r"}})));
  // The state holds "r" from the first Apply; each longer form ends in that segment, so none may
  // show as a change.
  for (const char* region :
       {"r", "projects/p/locations/r", "https://composer.example/v1beta1/projects/p/locations/r"}) {
    auto plan = h->Plan(Env({}, {{"region", region}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << region;
  }
  auto moved = h->Plan(Env({}, {{"region", "projects/p/locations/r2"}}));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew());
}

TEST_F(ComposerEnvironment, ImportsReadsAndDeletes) {
  // Placed straight into the fake, so the state can come only from the import's read. It has no
  // softwareConfig and no private endpoint flag, which the checks below rely on.
  cloud->Put(kComposerEnvironmentPath,
             {{"name", kComposerEnvironmentId},
              {"state", "RUNNING"},
              {"config",
               {{"nodeCount", 3},
                {"nodeConfig", {{"location", "projects/p/zones/z"}, {"oauthScopes", {"s1"}}, {"serviceAccount", "sa@p.iam.example"}}},
                {"privateEnvironmentConfig", {{"enablePrivateEnvironment", true}}}}}});
  // All three forms lead to the same id: the full name, project/region/name, and the bare name,
  // which takes project "p" and region "r" from the provider's settings.
  for (const char* id : {kComposerEnvironmentId, "p/r/e", "e"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(h->Import(id));
    EXPECT_EQ(h->State()->id, kComposerEnvironmentId);
  }
  EXPECT_EQ(h->Attr("region"), "r");
  EXPECT_EQ(h->Attr("config.0.node_config.0.zone"), "projects/p/zones/z");
  EXPECT_EQ(h->Attr("config.0.node_config.0.oauth_scopes.#"), "1");
  // A flag absent from the answer reads as false, whereas an absent softwareConfig reads as a list
  // without blocks.
  EXPECT_EQ(h->Attr("config.0.private_environment_config.0.enable_private_endpoint"), "false");
  EXPECT_EQ(h->Attr("config.0.software_config.#"), "0");

  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  EXPECT_THAT(Trace(), ElementsAre(std::string("DELETE /") + kComposerEnvironmentPath));
  EXPECT_FALSE(cloud->Resource(kComposerEnvironmentPath));
  // The import itself succeeds although the environment is gone; the read finds nothing, and no
  // state is left.
  ASSERT_TRUE(h->Import("e"));
  EXPECT_FALSE(h->Exists()) << "a read answered 404 means gone";
  cloud->Put(kComposerEnvironmentPath, {{"name", kComposerEnvironmentId}});
  ASSERT_TRUE(h->Import("e"));
  // Removed behind the harness's back: the state still lists the environment, so Destroy does send
  // its DELETE and meets the 404.
  cloud->Remove(kComposerEnvironmentPath);
  EXPECT_TRUE(h->Destroy()) << "a delete answered 404 is done";
}

}  // namespace
}  // namespace provider::analytics
