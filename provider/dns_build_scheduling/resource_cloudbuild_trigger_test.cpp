/*
 * Runs the trigger's descriptor and its two hooks through the engine against a fake cloud. The
 * plan tests also check that a refusal comes before any request; the others follow a trigger
 * through create, update, delete and import and compare the sent bodies with the resulting state.
 * Small builders supply a valid configuration that each case alters in one respect, so a refusal
 * can be put down to that change.
 */
#include "provider/dns_build_scheduling/resource_cloudbuild_trigger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;

json CloudBuildTriggerStep(const char* timeout) {
  json step = {{"name", "builder"}};
  // An empty text leaves the key out, so the step has no timeout at all rather than an empty one.
  if (*timeout) step["timeout"] = timeout;
  return step;
}

// A trigger over the project's default repository with an inline build.
json CloudBuildTriggerConfig(json extra = json::object()) {
  // Meets both top-level rules with the least: one source and one build form.
  json c = {{"trigger_template", {{{"branch_name", "main"}}}},
            {"build", {{{"step", {CloudBuildTriggerStep("")}}}}}};
  // Replaces whole top-level keys, so a given "build" takes the place of the default one and its
  // step. Adding "filename" leaves both build forms set, which one test uses.
  c.update(extra);
  return c;
}

// Builds two steps with the timeouts `a` and `b`; an empty text omits that timeout, and an empty
// build timeout leaves the schema's 600s in force.
json CloudBuildTriggerWithSteps(const char* build_timeout, const char* a, const char* b) {
  json build = {{"step", {CloudBuildTriggerStep(a), CloudBuildTriggerStep(b)}}};
  if (*build_timeout) build["timeout"] = build_timeout;
  return CloudBuildTriggerConfig({{"build", {build}}});
}

class CloudBuildTriggerTest : public ::testing::Test {
 protected:
  void Start() { ASSERT_TRUE(f.Start(kCloudBuildTrigger, {{"CloudBuildBasePath", "cloudbuild/v1/"}}, {}, 2)); }
  EngineFixture f;
};

// Covers both sides of the limit: 4m and 6m equal 600s and pass, 5m and 6m exceed it by a minute.
TEST_F(CloudBuildTriggerTest, StepTimeoutsAreCheckedAgainstTheBuildTimeoutBeforeAnyRequest) {
  Start();
  struct Case {
    const char* name;
    json config;
    std::string error;  // "" accepted; otherwise the start of the error
  } cases[] = {
      {"a sum equal to the default build timeout", CloudBuildTriggerWithSteps("", "4m", "6m"), ""},
      {"a sum equal to the build timeout", CloudBuildTriggerWithSteps("600s", "4m", "6m"), ""},
      {"steps without timeouts count as nothing", CloudBuildTriggerWithSteps("1s", "", ""), ""},
      {"a sum above the build timeout", CloudBuildTriggerWithSteps("600s", "5m", "6m"),
       "Step timeout sum (11m0s) cannot be greater than build timeout (10m0s)"},
      {"a build timeout without unit", CloudBuildTriggerWithSteps("10", "", ""),
       "Error parsing build timeout : time: missing unit in duration \"10\""},
      {"a step timeout that is no duration", CloudBuildTriggerWithSteps("600s", "soon", ""),
       "Error parsing build step timeout: time: invalid duration \"soon\""},
      {"no build at all", {{"trigger_template", {{{"branch_name", "main"}}}}, {"filename", "build.yaml"}}, ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as the loop shares its assertions.
    SCOPED_TRACE(c.name);
    auto plan = f.h->Plan(c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
    }
  }
  // Checked after the loop, so it holds for the accepted plans as well as the refused ones.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// Every refused configuration is valid but for one thing; the accepted one at the end shows that
// the github form itself is not what is refused.
TEST_F(CloudBuildTriggerTest, ExactlyOneOfEachAlternativeAndTheCommentControlWordsAreEnforced) {
  Start();
  const json github = {{{"owner", "o"}, {"name", "r"}, {"push", {{{"branch", "main"}}}}}};
  const json inline_build = {{{"step", {CloudBuildTriggerStep("")}}}};
  struct Case {
    const char* name;
    json config;
  } refused[] = {
      {"both sources", {{"trigger_template", {{{"branch_name", "main"}}}}, {"github", github}, {"filename", "b.yaml"}}},
      {"no source", {{"filename", "b.yaml"}}},
      {"both build forms", CloudBuildTriggerConfig({{"filename", "b.yaml"}})},
      {"no build form", {{"trigger_template", {{{"branch_name", "main"}}}}}},
      {"a branch and a tag", {{"trigger_template", {{{"branch_name", "main"}, {"tag_name", "v1"}}}},
                              {"build", inline_build}}},
      {"a push of a branch and a tag", {{"github", {{{"push", {{{"branch", "main"}, {"tag", "v1"}}}}}}},
                                        {"build", inline_build}}},
      {"a pull request and a push",
       {{"github", {{{"pull_request", {{{"branch", "main"}}}}, {"push", {{{"branch", "main"}}}}}}},
        {"build", inline_build}}},
      {"a comment control in lower case",
       {{"github", {{{"pull_request", {{{"branch", "main"}, {"comment_control", "comments_enabled"}}}}}}},
        {"build", inline_build}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Only the refusal is checked, not its text, so a case must not break a second rule by
    // accident.
    EXPECT_FALSE(f.h->Plan(c.config));
  }
  // The last refused case with its word in upper case, which shows that the case of the letters
  // was the reason.
  EXPECT_TRUE(f.h->Plan({{"github", {{{"pull_request", {{{"branch", "main"}, {"comment_control", "COMMENTS_ENABLED"}}}}}}},
                         {"build", inline_build}}));
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// Two creates, one answered with an id and one without, show that the id can only come from the
// answer.
TEST_F(CloudBuildTriggerTest, TheCreateTakesTheServersIdAndAnAnswerWithoutOneKeepsNoId) {
  Start();
  // The scripted answer stands in for the create's own handling, so the trigger is also stored
  // under "abc" for reads to find.
  f.cloud->Script({.method = "triggers.create"}, Answer::JSON({{"id", "abc"}, {"name", "t1"}}));
  f.cloud->Put("cloudbuild/v1/projects/p/triggers/abc", {{"id", "abc"}, {"name", "t1"}, {"filename", "b.yaml"},
                                                         {"triggerTemplate", {{"branchName", "main"}}}});
  {
    DebugLog debug;
    auto created = f.h->Apply(CloudBuildTriggerConfig());
    ASSERT_TRUE(created) << created.error().Message();
    // The logged id ends in a slash, because it is filled in while trigger_id is still empty.
    EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating Trigger \"projects/p/triggers/\""));
  }
  EXPECT_EQ(f.h->State()->id, "projects/p/triggers/abc");
  EXPECT_EQ(f.h->Attr("trigger_id"), "abc");
  json sent = f.Sent("triggers.create");
  // The repository name comes from the schema's default, not from the configuration.
  EXPECT_EQ(sent["triggerTemplate"], (json{{"branchName", "main"}, {"repoName", "default"}}));
  EXPECT_EQ(sent["build"], (json{{"steps", {{{"name", "builder"}}}}, {"timeout", "600s"}}));
  EXPECT_FALSE(sent.contains("disabled")) << "false is not sent on create";
  // The id is added by the update hook alone; a create has none to send.
  EXPECT_FALSE(sent.contains("id"));

  // Without a state the next apply is a create again, and with the requests cleared the method
  // list below covers that apply only.
  f.h->SetState(std::nullopt);
  f.cloud->ClearRequests();
  f.cloud->Script({.method = "triggers.create"}, Answer::JSON({{"name", "t2"}}));
  auto nameless = f.h->Apply(CloudBuildTriggerConfig());
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().Message(), "Create response didn't contain id. Create may not have succeeded.");
  // With an empty trigger_id the template gives "projects/p/triggers/", the path of all triggers,
  // so nothing may be kept in the state.
  EXPECT_FALSE(f.h->Exists()) << "the id would name the collection";
  // The failed create is the only call: no read or delete follows it.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"triggers.create"}));
}

// The service names a trigger by its id and keeps the name the client gave
// it; the fake cloud's routes from the type's templates do the same, so a
// named trigger plans nothing after its create.
TEST_F(CloudBuildTriggerTest, AGivenNameIsTheTriggersOwn) {
  Start();
  const json config = CloudBuildTriggerConfig({{"name", "t1"}});
  auto created = f.h->Apply(config);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->Attr("name"), "t1");
  // The key is built from the assigned trigger_id, not from "t1", which shows that the name plays
  // no part in the address.
  auto stored = f.cloud->Resource("cloudbuild/v1/projects/p/triggers/" + f.h->Attr("trigger_id"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("name", ""), "t1");
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// Follows one trigger through create, two updates, a delete and a delete that finds nothing.
TEST_F(CloudBuildTriggerTest, AnUpdatePatchesTheWholeTriggerWithItsIdAndSwitchesTurnedOffAsFalse) {
  Start();
  // Sets several optional fields, so that the patch below can be seen to repeat the ones that did
  // not change.
  const json full = CloudBuildTriggerConfig({{"description", "old"},
                                             {"disabled", true},
                                             {"substitutions", {{"_ENV", "prod"}}},
                                             {"ignored_files", {"docs/**"}}});
  ASSERT_TRUE(f.h->Apply(full));
  // The service picks the id, so the later paths and bodies are compared with this value rather
  // than a fixed one.
  const std::string id = f.h->Attr("trigger_id");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(f.Sent("triggers.create")["disabled"], true);

  // Only the description differs, yet the checks below expect every other member in the body too,
  // as there is no mask to limit the update.
  json described = full;
  described["description"] = "new";
  {
    DebugLog debug;
    auto updated = f.h->Apply(described);
    ASSERT_TRUE(updated) << updated.error().Message();
    ASSERT_EQ(f.Calls("triggers.patch").size(), 1u);
    EXPECT_TRUE(debug.log.Has("[DEBUG] Updating Trigger \"projects/p/triggers/" + id + "\""));
  }
  EXPECT_EQ(f.Calls("triggers.patch").at(0).path, "/cloudbuild/v1/projects/p/triggers/" + id);
  json sent = f.Sent("triggers.patch");
  EXPECT_EQ(sent["id"], id);
  EXPECT_EQ(sent["description"], "new");
  EXPECT_EQ(sent["disabled"], true);
  EXPECT_EQ(sent["substitutions"], (json{{"_ENV", "prod"}}));
  EXPECT_EQ(sent["ignoredFiles"], (json{"docs/**"}));
  EXPECT_EQ(sent["triggerTemplate"]["repoName"], "default");
  EXPECT_TRUE(sent.contains("build"));

  // Set to false rather than removed, which is the case where a left-out member would leave the
  // trigger disabled.
  json enabled = described;
  enabled["disabled"] = false;
  ASSERT_TRUE(f.h->Apply(enabled));
  EXPECT_EQ(f.Sent("triggers.patch")["disabled"], false) << "a PATCH without mask keeps what it lacks";
  EXPECT_EQ(f.h->Get("disabled"), false) << "the answer leaves the switch out: the state reads it as off";
  auto same = f.h->Plan(enabled);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());

  ASSERT_TRUE(f.h->Destroy());
  // Looks in the fake cloud itself, so the delete is known to have reached the service and not
  // just the state.
  EXPECT_FALSE(f.cloud->Resource("cloudbuild/v1/projects/p/triggers/" + id));
  // A trigger already gone counts as deleted.
  ASSERT_TRUE(f.h->Apply(enabled));
  // The trigger still exists in the fake cloud; the scripted 404 makes the delete look as if
  // something else had removed it first.
  f.cloud->Script({.method = "triggers.delete"}, Answer::Error(404, "gone", "notFound"));
  EXPECT_TRUE(f.h->Destroy());
}

// Each form has to end in the same id and the same project, the bare one with the project from the
// provider's settings.
TEST_F(CloudBuildTriggerTest, TheThreeImportFormsAgree) {
  Start();
  // Uses a github source and a filename, so the import also reads nested blocks and a trigger
  // without an inline build.
  f.cloud->Put("cloudbuild/v1/projects/p/triggers/my-trigger",
               {{"id", "my-trigger"}, {"name", "t"}, {"filename", "b.yaml"},
                {"github", {{"owner", "o"}, {"name", "r"}, {"push", {{"tag", "v.*"}}}}}});
  for (const char* form : {"projects/p/triggers/my-trigger", "p/my-trigger", "my-trigger"}) {
    SCOPED_TRACE(form);
    // A fresh harness for each form, so no import meets the state of the one before.
    auto h = f.Another();
    ASSERT_TRUE(h.Import(form));
    EXPECT_EQ(h.State()->id, "projects/p/triggers/my-trigger");
    EXPECT_EQ(h.Attr("trigger_id"), "my-trigger");
    EXPECT_EQ(h.Attr("project"), "p");
    EXPECT_EQ(h.Attr("github.0.push.0.tag"), "v.*");
    // An absent list may show as no count or as a count of 0; both mean that no build block was
    // made up.
    EXPECT_THAT(h.Attr("build.#"), ::testing::AnyOf("", "0"));
  }
}

}  // namespace
}  // namespace provider::dns_build_scheduling
