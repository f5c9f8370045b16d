/*
 * Runs the rollout's descriptor and its custom create against a fake cloud and checks both the
 * requests sent and the state kept. Each test starts the service through the fixture and puts a
 * rollout there first, because the type patches an object that already exists and never posts one.
 * The tests then apply, plan, refresh, import or destroy through the harness `f.h` and compare the
 * recorded requests. Scripted answers and operations stand for refusals and slow waits, and have
 * to be set before the call they are to affect.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment_rollout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The URL path without its leading slash, as the fake cloud keys its objects. The expected traces
// and the scripted requests add the "/" themselves.
constexpr const char* kGameServicesRolloutPath =
    "gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d/rollout";
constexpr const char* kGameServicesRolloutId = "projects/p/locations/global/gameServerDeployments/d/rollout";
constexpr const char* kGameServicesRolloutDefault = "projects/p/locations/global/gameServerDeployments/d/configs/c1";

// With no argument the overrides key is left out altogether, which plans as an unset optional
// field. A test that wants the overrides dropped applies this shorter config over a state that has
// them.
json GameServicesRolloutConfig(json overrides = nullptr) {
  json c = {{"deployment_id", "d"}, {"default_game_server_config", kGameServicesRolloutDefault}};
  if (!overrides.is_null()) c["game_server_config_overrides"] = std::move(overrides);
  return c;
}

// The rollout as the service holds it from the deployment's creation on.
void PutGameServicesRollout(EngineFixture& f) {
  // Only the name is set: with no default config held, the first apply has a real change to send.
  f.cloud->Put(kGameServicesRolloutPath, {{"name", kGameServicesRolloutId}});
}

// Bodies of the requests with one HTTP method, in the order sent. A request without a body still
// counts, as a JSON null, so the size of the result is the number of requests.
std::vector<json> GameServicesRolloutBodies(const EngineFixture& f, const std::string& method) {
  std::vector<json> out;
  // json::parse throws on an empty text, so an empty body has to be caught before it.
  for (const auto& r : f.cloud->Requests())
    if (r.http_method == method) out.push_back(r.body.empty() ? json(nullptr) : json::parse(r.body));
  return out;
}

// The create runs the engine's update on a new object, so this pins the whole sequence of requests
// as well as the contents of the patch.
TEST(GameServicesGameServerDeploymentRollout, ACreateIsOnePatchAWaitAndARead) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  // Has to exist before the apply, as the create logs its line before it sends the patch.
  core::DebugLog debug;
  auto applied = f.h->Apply(GameServicesRolloutConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  // The five are the plan's read of the deployment, the patch, two operation polls (entries 2 and
  // 3) and the read-back.
  ASSERT_EQ(trace.size(), 5u) << ::testing::PrintToString(trace);
  EXPECT_EQ(trace[0], "GET /gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d")
      << "the plan reads the deployment";
  EXPECT_EQ(trace[1], "PATCH /" + std::string(kGameServicesRolloutPath) + "?updateMask=defaultGameServerConfig");
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_EQ(trace[4], "GET /" + std::string(kGameServicesRolloutPath));
  EXPECT_TRUE(GameServicesRolloutBodies(f, "POST").empty()) << "no POST is ever sent";
  // The deployment id only shapes the URL and the name is output only, so the default config is
  // the body's single member.
  EXPECT_EQ(GameServicesRolloutBodies(f, "PATCH"), (std::vector<json>{{{"defaultGameServerConfig", kGameServicesRolloutDefault}}}));
  EXPECT_TRUE(debug.log.Has(std::string("[DEBUG] Creating GameServerDeploymentRollout \"") + kGameServicesRolloutId + "\": "));
  EXPECT_EQ(f.h->State()->id, kGameServicesRolloutId);
  EXPECT_EQ(f.h->Attr("name"), kGameServicesRolloutId);
  EXPECT_TRUE(f.h->Plan(GameServicesRolloutConfig())->Empty());
}

// Follows the overrides through their life: sent with the create, read back with an empty
// selector, then dropped from the config.
TEST(GameServicesGameServerDeploymentRollout, OverridesGoInOrderAndASelectorlessOneGoesWithoutIt) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  // The config writes the selector as a list of at most one block, hence the extra level of braces
  // around "realms".
  const json overrides = {{{"realms_selector", {{{"realms", {"projects/p/locations/global/realms/r1"}}}}},
                           {"config_version", "c2"}},
                          {{"config_version", "c3"}}};
  auto applied = f.h->Apply(GameServicesRolloutConfig(overrides));
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_GE(trace.size(), 2u);
  // The mask lists the changed fields in the order of the field table, default config first.
  EXPECT_EQ(trace[1], "PATCH /" + std::string(kGameServicesRolloutPath) +
                          "?updateMask=defaultGameServerConfig,gameServerConfigOverrides");
  // The selector goes out as a plain object, not as the list of one that the config holds. The
  // second override has no realmsSelector key at all, rather than a null or empty one.
  EXPECT_EQ(GameServicesRolloutBodies(f, "PATCH")[0]["gameServerConfigOverrides"],
            (json{{{"realmsSelector", {{"realms", {"projects/p/locations/global/realms/r1"}}}}, {"configVersion", "c2"}},
                  {{"configVersion", "c3"}}}));
  EXPECT_TRUE(f.h->Plan(GameServicesRolloutConfig(overrides))->Empty());

  // An override whose selector the service gives back empty keeps its
  // version and has no selector.
  f.cloud->Put(kGameServicesRolloutPath,
               {{"name", kGameServicesRolloutId},
                {"defaultGameServerConfig", kGameServicesRolloutDefault},
                {"gameServerConfigOverrides", {{{"realmsSelector", json::object()}, {"configVersion", "c2"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("game_server_config_overrides.0.config_version"), "c2");
  // The selector without realms reads as no block, so the list is empty instead of holding one
  // empty block.
  EXPECT_EQ(f.h->Get("game_server_config_overrides.0.realms_selector"), json::array());

  // Dropping the overrides patches their mask path alone.
  f.cloud->ClearRequests();
  // The refreshed state still has an override and the same default config, so the overrides are
  // the one difference.
  ASSERT_TRUE(f.h->Apply(GameServicesRolloutConfig()));
  auto patches = GameServicesRolloutBodies(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  // The patch is the first request here: unlike the create, this update does not read the
  // deployment beforehand.
  EXPECT_EQ(messagingtest::Trace(*f.cloud)[0],
            "PATCH /" + std::string(kGameServicesRolloutPath) + "?updateMask=gameServerConfigOverrides");
}

// An override of neither member goes as {} and a selector without realms
// not at all; the answer lacks both, and the rollout is not patched again.
TEST(GameServicesGameServerDeploymentRollout, AnEmptyOverrideAndAnEmptySelectorSettle) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  // Three ways to say nothing: an override with no members, a selector block with no members, and
  // a selector whose realms list is empty. The last two carry a version, so that they can be told
  // apart in the answer.
  const json overrides = {json::object(),
                          {{"config_version", "c2"}, {"realms_selector", json::array({json::object()})}},
                          {{"realms_selector", {{{"realms", json::array()}}}}, {"config_version", "c3"}}};
  auto applied = f.h->Apply(GameServicesRolloutConfig(overrides));
  ASSERT_TRUE(applied) << applied.error().Message();
  // The empty override keeps its place as {}, while the other two lose just their selector.
  EXPECT_EQ(GameServicesRolloutBodies(f, "PATCH")[0]["gameServerConfigOverrides"],
            (json{json::object(), {{"configVersion", "c2"}}, {{"configVersion", "c3"}}}));
  auto plan = f.h->Plan(GameServicesRolloutConfig(overrides));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // The service leaves the empty override out.
  f.cloud->Put(kGameServicesRolloutPath,
               {{"name", kGameServicesRolloutId},
                {"defaultGameServerConfig", kGameServicesRolloutDefault},
                {"gameServerConfigOverrides", {{{"configVersion", "c2"}}, {{"configVersion", "c3"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  // The service's answer has c3 at index 1. The read puts the held empty override back at index 0,
  // which moves c3 to index 2, where the config has it.
  EXPECT_EQ(f.h->Attr("game_server_config_overrides.2.config_version"), "c3");
  plan = f.h->Plan(GameServicesRolloutConfig(overrides));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // An override the service no longer holds is a change again.
  f.cloud->Put(kGameServicesRolloutPath,
               {{"name", kGameServicesRolloutId},
                {"defaultGameServerConfig", kGameServicesRolloutDefault},
                {"gameServerConfigOverrides", {{{"configVersion", "c2"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  // The state held {}, c2 and c3. Once c3 is gone the answer is no longer the held list less its
  // empty items, so the empty override is not put back and the single item c2 remains.
  EXPECT_EQ(f.h->Get("game_server_config_overrides").size(), 1u);
  plan = f.h->Plan(GameServicesRolloutConfig(overrides));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->Empty());
}

// The rollout lives as long as its deployment, so a destroy clears its default config and forgets
// it, and no DELETE is expected.
TEST(GameServicesGameServerDeploymentRollout, ADestroyClearsTheDefaultWithABodilessPatch) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  ASSERT_TRUE(f.h->Apply(GameServicesRolloutConfig()));
  // Kept because the destroy empties the state, and the second half needs a tracked rollout to
  // destroy again.
  const auto before = f.h->State();
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], "PATCH /" + std::string(kGameServicesRolloutPath) + "?updateMask=defaultGameServerConfig");
  // The mask names the field and no body gives it a value, which is what clears it.
  EXPECT_TRUE(f.cloud->Requests()[0].body.empty()) << "no body";
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_FALSE(f.h->Exists());

  f.h->SetState(before);
  // The 404 answers the clearing patch itself, as if the deployment had been removed together with
  // its rollout.
  f.cloud->Script({.http_method = "PATCH", .path = "/" + std::string(kGameServicesRolloutPath)}, Answer::Error(404, "gone", "notFound"));
  auto gone = f.h->Destroy();
  ASSERT_TRUE(gone) << "a rollout already gone counts as cleared: " << gone.error().Message();
  EXPECT_FALSE(f.h->Exists());
}

// Takes the create through three failures: the patch refused, the operation finished with an
// error, and the wait run out. The first two clear the id, so each following apply starts as a
// create again; only the last leaves the rollout in the state.
TEST(GameServicesGameServerDeploymentRollout, AFailedCreateClearsTheIdUnlessItsWaitRanOut) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  // The error text then begins with "Error updating", neither of the two openings that mean the
  // change had reached the service, so the id is cleared.
  f.cloud->Script({.http_method = "PATCH", .path = "/" + std::string(kGameServicesRolloutPath)}, Answer::Error(400, "no such config", "badRequest"));
  auto refused = f.h->Apply(GameServicesRolloutConfig());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              HasSubstr(std::string("Error trying to create GameServerDeploymentRollout: Error updating "
                                    "GameServerDeploymentRollout \"") +
                        kGameServicesRolloutId + "\": "));
  EXPECT_FALSE(f.h->Exists());

  // The patch is accepted this time, but an operation that finished with an error changed nothing.
  // That is tested before the message text is looked at, so the id is cleared here too.
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "config not ready"}}});
  auto failed = f.h->Apply(GameServicesRolloutConfig());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("config not ready"));
  EXPECT_FALSE(f.h->Exists());

  // An operation that never finishes makes the wait run out. The change may still take effect, so
  // dropping the id would lose track of it.
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply(GameServicesRolloutConfig());
  ASSERT_FALSE(slow);
  EXPECT_THAT(slow.error().Message(), HasSubstr("Error trying to create GameServerDeploymentRollout: "));
  ASSERT_TRUE(f.h->Exists()) << "the change reached the service: the rollout stays tracked";
  EXPECT_EQ(f.h->State()->id, kGameServicesRolloutId);
}

// The deployment written as its path or link is the one held; another
// project's, location's or collection's object, or a text no URL places
// ("p/global/d"), is refused by the plan before anything is sent.
TEST(GameServicesGameServerDeploymentRollout, TheDeploymentInEachFormAndAnotherOne) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  PutGameServicesRollout(f);
  ASSERT_TRUE(f.h->Apply(GameServicesRolloutConfig()));
  const std::string path = "projects/p/locations/global/gameServerDeployments/d";
  // The state holds "d". The field's comparison treats these longer spellings as the same
  // deployment; without it each would differ as text and force a new rollout.
  for (const std::string& same : {std::string("gameServerDeployments/d"), path,
                                  "https://gameservices.zentaraapis.com/v1beta/" + path}) {
    json config = GameServicesRolloutConfig();
    config["deployment_id"] = same;
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << same << ": " << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << same;
  }
  // Forgets the requests of the apply and the accepted plans, so that the last check speaks for
  // the refused plans alone.
  f.cloud->ClearRequests();
  for (const char* other : {"projects/q/locations/global/gameServerDeployments/d", "p/global/d", "q/global/d",
                            "locations/us/gameServerDeployments/d", "projects/p/locations/global/realms/d"}) {
    json config = GameServicesRolloutConfig();
    config["deployment_id"] = other;
    auto plan = f.h->Plan(config);
    ASSERT_FALSE(plan) << other;
    // One message covers all five: a value not recognised as the held deployment stays as written,
    // and its slashes cannot go into a URL segment.
    EXPECT_EQ(plan.error().Message(), "invalid value for deployment_id: \"/\" is not allowed in a URL path") << other;
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// Imports by each accepted form, then plans a move to another deployment, with that deployment
// first absent and then present.
TEST(GameServicesGameServerDeploymentRollout, ImportFormsGiveTheRolloutId) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeploymentRollout));
  f.cloud->Put(kGameServicesRolloutPath,
               {{"name", kGameServicesRolloutId}, {"defaultGameServerConfig", kGameServicesRolloutDefault}});
  // The last three forms end in "x", which fills `name` until the read replaces it. "d/x" gives no
  // project, so the expected "p" has to come from the provider's configuration.
  for (const char* form : {kGameServicesRolloutId, "projects/p/locations/global/gameServerDeployments/d/rollout/x",
                           "p/d/x", "d/x"}) {
    SCOPED_TRACE(form);
    // A separate harness for each form keeps one import's state out of the next and leaves `f.h`
    // without a rollout for the steps after the loop.
    auto h = f.Another();
    auto st = h.Import(form);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(h.State()->id, kGameServicesRolloutId);
    EXPECT_EQ(h.Attr("project"), "p");
    EXPECT_EQ(h.Attr("deployment_id"), "d");
    EXPECT_EQ(h.Attr("name"), kGameServicesRolloutId) << "the read's name replaces the import's";
    EXPECT_TRUE(h.Plan(GameServicesRolloutConfig())->Empty());
  }
  auto plan = f.h->Plan(GameServicesRolloutConfig());
  ASSERT_TRUE(plan);
  json other = GameServicesRolloutConfig();
  other["deployment_id"] = "d2";
  // Makes d the tracked rollout, so that the plans below are a change from d to d2 and not a first
  // create.
  ASSERT_TRUE(f.h->Import(kGameServicesRolloutId));
  // The rollout of a deployment the service does not hold is refused by the
  // plan, before the live rollout is cleared.
  EXPECT_TRUE(messagingtest::PlanRefusesMissingParent(
      f, other, "GameServerDeploymentRollout",
      "gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d2"));
  // With the new deployment in place the same config plans, which shows that the refusal came from
  // the missing parent and not from the change itself.
  f.PutParent("gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d2",
              {{"name", "projects/p/locations/global/gameServerDeployments/d2"}});
  auto moved = f.h->Plan(other);
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew()) << "another deployment's rollout";
}

}  // namespace
}  // namespace provider::messaging_healthcare
