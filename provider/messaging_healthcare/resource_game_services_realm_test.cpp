/*
 * Runs the realm's descriptor through the engine against a fake cloud: create, masked updates,
 * failed creates, imports and deletes. Each test applies a config through the harness, then checks
 * the requests the cloud recorded and the state that was kept. Scripted operations replace the
 * normal one, which is done after two polls, to show what a failure or an endless wait leaves
 * behind.
 */
#include "provider/messaging_healthcare/resource_game_services_realm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kGameServicesRealmPath = "gameservices/v1beta/projects/p/locations/global/realms/r";

// Sets no location, so the tests also cover its default. The tests change copies of this value,
// and a later plan against a fresh one has to find no difference.
json GameServicesRealmConfig() {
  return {{"realm_id", "r"}, {"time_zone", "UTC"}, {"description", "one"}, {"labels", {{"team", "a"}}}};
}

TEST(GameServicesRealm, CreatesUnderGlobalWaitsAndTakesTheNameFromTheOperation) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesRealm));
  auto applied = f.h->Apply(GameServicesRealmConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  // At least the POST, two polls and the final read.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "POST /gameservices/v1beta/projects/p/locations/global/realms?realmId=r")
      << "no location means global";
  // The realm's id and location are in the URL, and etag and name are output only, so none of the
  // four is in the body.
  EXPECT_EQ(f.Sent("realms.create"),
            (json{{"labels", {{"team", "a"}}}, {"timeZone", "UTC"}, {"description", "one"}}));
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u) << "the operation is done after two polls";
  EXPECT_EQ(trace.back(), "GET /" + std::string(kGameServicesRealmPath));
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/realms/r");
  EXPECT_EQ(f.h->Attr("name"), "projects/p/locations/global/realms/r");
  EXPECT_EQ(f.h->Attr("location"), "global");
  EXPECT_TRUE(f.h->Plan(GameServicesRealmConfig())->Empty());

  json moved = GameServicesRealmConfig();
  moved["location"] = "europe-west1";
  auto plan = f.h->Plan(moved);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->RequiresNew()) << "another location is another realm";
}

// The cases build on one another: each starts from the config and state that the one before it
// left.
TEST(GameServicesRealm, UpdatesMaskTheChangedFieldsInOrderAndWait) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesRealm));
  ASSERT_TRUE(f.h->Apply(GameServicesRealmConfig()));
  // The first case changes all three fields and gives them in the table's order; the second
  // changes the description alone, so its mask must not repeat the earlier fields.
  const struct {
    json change;
    const char* mask;
  } cases[] = {
      {{{"labels", {{"team", "b"}}}, {"time_zone", "Europe/Paris"}, {"description", "two"}},
       "labels,timeZone,description"},
      {{{"description", "three"}}, "description"},
  };
  json config = GameServicesRealmConfig();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    // Merges top-level keys only: "labels" is replaced as a whole, and keys that the case does not
    // name keep their last value.
    config.update(c.change);
    // Without this the second round would also count the first round's patch and polls.
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().Message();
    EXPECT_FALSE(updated->RequiresNew());
    auto patches = f.Calls("realms.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(core::Query(patches[0], "updateMask"), c.mask);
    EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
    EXPECT_TRUE(f.h->Plan(config)->Empty());
  }
}

TEST(GameServicesRealm, AFailedCreateOperationClearsTheIdATimedOutOneKeepsIt) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesRealm));
  // The POST itself succeeds and the error comes from the operation, so the id has to be given up
  // after the wait and not at the request.
  f.cloud->ScriptOperation({.error = {{"code", 3}, {"message", "bad time zone"}}});
  auto failed = f.h->Apply(GameServicesRealmConfig());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error waiting to create Realm: "));
  EXPECT_THAT(failed.error().Message(), HasSubstr("bad time zone"));
  EXPECT_FALSE(f.h->Exists());

  f.cloud->ScriptOperation({.never = true});
  // A new id keeps this create apart from the failed one, and the id checked at the end can come
  // from this apply alone.
  json second = GameServicesRealmConfig();
  second["realm_id"] = "r2";
  auto slow = f.h->Apply(second);
  ASSERT_FALSE(slow);
  // The realm may still come into being after the wait has ended, so it has to stay tracked
  // although the apply failed.
  ASSERT_TRUE(f.h->Exists()) << "a wait that ran out keeps the realm: " << slow.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/realms/r2");
}

TEST(GameServicesRealm, ImportFormsAndDeletes) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesRealm));
  ASSERT_TRUE(f.h->Apply(GameServicesRealmConfig()));
  for (const char* form : {"projects/p/locations/global/realms/r", "p/global/r", "global/r"}) {
    SCOPED_TRACE(form);
    // Each form gets its own harness, so every import starts from nothing and `f.h` keeps the
    // applied realm for the destroy.
    auto h = f.Another();
    auto st = h.Import(form);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/locations/global/realms/r");
    EXPECT_EQ(h.Attr("project"), "p");
    EXPECT_EQ(h.Attr("realm_id"), "r");
    EXPECT_EQ(h.Attr("time_zone"), "UTC");
    // An empty plan also covers the description and the labels, which the import can only have got
    // from the read.
    EXPECT_TRUE(h.Plan(GameServicesRealmConfig())->Empty());
  }

  const auto before = f.h->State();
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], "DELETE /" + std::string(kGameServicesRealmPath));
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u) << "the delete waits";
  EXPECT_FALSE(f.cloud->Resource(kGameServicesRealmPath));
  // Brings the tracked realm back after the service has lost it, so the second destroy meets a
  // missing object.
  f.h->SetState(before);
  auto again = f.h->Destroy();
  ASSERT_TRUE(again) << "a realm already gone counts as deleted: " << again.error().Message();
}

}  // namespace
}  // namespace provider::messaging_healthcare
