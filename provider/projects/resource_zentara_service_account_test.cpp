/*
 * Takes the service account resource through its whole life against a fake cloud: create, update,
 * import, refresh, destroy and the checks made at plan time. Most tests first put an account in
 * place, through the resource or straight into the cloud, then clear or change something and look
 * at what the next step does. Comparing the full request trace makes an extra or reordered call
 * fail as surely as a missing one.
 */
#include "provider/projects/resource_zentara_service_account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

const std::string kAccountEmail = "my-account@p-one." + std::string(platform::constants::ServiceAccountEmailDomain);
// The full name serves as the state id, as the request path after /v1/ and as the key of the
// stored account. iam takes it bare, while cloud->Remove wants "v1/" in front.
const std::string kName = "projects/p-one/serviceAccounts/" + kAccountEmail;

class ServiceAccountTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    iam.emplace(*cloud);
    harness.emplace(MakeHarness("zentara_service_account", resourceZentaraServiceAccount()));
  }
  // Clears the log at the end, so a later Trace() starts after the create's own requests.
  void Created(json config = {{"account_id", "my-account"}, {"display_name", "Mine"}}) {
    auto applied = harness->Apply(config);
    ASSERT_TRUE(applied) << applied.error().What();
    cloud->ClearRequests();
  }
  std::optional<IamCloud> iam;
  std::optional<platform::vz::Harness> harness;
};

TEST_F(ServiceAccountTest, CreateThenRead) {
  json config = {{"account_id", "my-account"}, {"display_name", "Mine"}};
  auto applied = harness->Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the new account first: an id the project holds is refused there.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/" + kName, "POST /v1/projects/p-one/serviceAccounts", "GET /v1/" + kName}));
  // The id travels beside the account and not inside it; only the display name is nested.
  EXPECT_EQ(Body(Calls("projects.serviceAccounts.create").at(0)),
            json({{"accountId", "my-account"}, {"serviceAccount", {{"displayName", "Mine"}}}}));
  // The whole list is compared, so the create may pause exactly once, for one second.
  EXPECT_EQ(clock.Sleeps(), std::vector<platform::Duration>{std::chrono::seconds(1)});
  EXPECT_EQ(harness->State()->id, kName);
  EXPECT_EQ(harness->Attr("email"), kAccountEmail);
  EXPECT_EQ(harness->Attr("project"), "p-one");
  EXPECT_EQ(harness->Attr("unique_id"), "100001");
  auto again = harness->Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
  // The display name is unchanged here, so the new account_id alone forces the replacement.
  auto renamed = harness->Plan({{"account_id", "other-account"}, {"display_name", "Mine"}});
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->RequiresNew());
}

TEST_F(ServiceAccountTest, UpdateMasks) {
  struct Case {
    json config;
    std::string mask;
  };
  // The cases build on each other: the name goes from "Mine" to "Renamed" to "Again". The second
  // case changes two fields, and its mask lists both, "description" first.
  const Case cases[] = {
      {{{"account_id", "my-account"}, {"display_name", "Renamed"}}, "display_name"},
      {{{"account_id", "my-account"}, {"display_name", "Again"}, {"description", "Now described"}},
       "description,display_name"},
  };
  Created();
  // The first patch has to send the etag that the create left behind.
  std::string etag = "etag-1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    cloud->ClearRequests();
    auto applied = harness->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(Trace(), (Strings{"GET /v1/" + kName, "PATCH /v1/" + kName}));
    json sent = Body(Calls("projects.serviceAccounts.patch").at(0));
    // The mask is sent in the body, next to the account, not in the query.
    EXPECT_EQ(sent["updateMask"], c.mask);
    EXPECT_EQ(sent["serviceAccount"]["etag"], etag);
    EXPECT_EQ(sent["serviceAccount"]["displayName"], c.config["display_name"]);
    // Takes over the etag the cloud holds after this patch, which the next case must send; one
    // remembered from the create would no longer match.
    etag = iam->At(kName)->value("etag", "");
  }
  EXPECT_EQ(iam->At(kName)->value("description", ""), "Now described");
}

TEST_F(ServiceAccountTest, ImportForms) {
  // Stored directly in the cloud, so whatever the state holds later came from the import. There is
  // no account id member, so "my-account" has to be derived from the email or the name.
  iam->Put(kName, {{"email", kAccountEmail}, {"projectId", "p-one"}, {"uniqueId", "7"}, {"displayName", "Mine"}});
  // The full name, project plus email, and the email alone must all end in the same id.
  for (const std::string& id : {kName, "p-one/" + kAccountEmail, kAccountEmail}) {
    SCOPED_TRACE(id);
    harness->SetState(std::nullopt);
    ASSERT_TRUE(harness->Import(id));
    EXPECT_EQ(harness->State()->id, kName);
    EXPECT_EQ(harness->Attr("account_id"), "my-account");
    EXPECT_EQ(harness->Attr("display_name"), "Mine");
  }
}

TEST_F(ServiceAccountTest, AnAccountDeletedOutside) {
  Created();
  cloud->Remove("v1/" + kName);
  // An update fails (the planned values stay unsent)...
  auto updated = harness->Apply({{"account_id", "my-account"}, {"display_name", "Renamed"}});
  // The failure comes from looking the account up, which happens before the patch is sent, as the
  // trace in UpdateMasks shows.
  ASSERT_FALSE(updated);
  EXPECT_THAT(updated.error().What(), HasSubstr("Error retrieving service account \"" + kName + "\": Error 404"));
  // ...a delete succeeds...
  platform::Status destroyed = harness->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_FALSE(harness->Exists());
  // ...and a read drops it.
  iam->Put(kName, {{"email", kAccountEmail}, {"projectId", "p-one"}});
  // The destroy emptied the state, so an import brings the account back into it before it is
  // removed again.
  ASSERT_TRUE(harness->Import(kName));
  cloud->Remove("v1/" + kName);
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());
}

TEST_F(ServiceAccountTest, DeleteFailuresOtherThanNotFound) {
  Created();
  cloud->Script({.method = "projects.serviceAccounts.delete"}, Answer::Error(403, "Permission denied", "forbidden"));
  platform::Status destroyed = harness->Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_THAT(destroyed.error().What(), HasSubstr("Error 403: Permission denied"));
  // The account stays in the state, so the destroy can be tried again.
  EXPECT_TRUE(harness->Exists());
}

TEST_F(ServiceAccountTest, PlanTimeChecks) {
  // In order: 5 characters, 31 characters, a capital letter, a leading digit and a trailing
  // hyphen.
  for (const char* bad : {"abcde", "abcdefghijklmnopqrstuvwxyz01234", "My-account", "1account", "account-"}) {
    SCOPED_TRACE(bad);
    auto plan = harness->Plan({{"account_id", bad}});
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr("doesn't match regexp"));
  }
  // A description of 257 characters is refused, while an empty one is accepted.
  EXPECT_FALSE(harness->Plan({{"account_id", "my-account"}, {"description", std::string(257, 'd')}}));
  EXPECT_TRUE(harness->Plan({{"account_id", "my-account"}, {"description", ""}}));
  // The plans above may have sent reads; clearing them makes the empty log at the end speak for
  // the apply without a project.
  cloud->ClearRequests();
  auto noProject = MakeHarness("zentara_service_account", resourceZentaraServiceAccount(), {{"project", nullptr}});
  auto applied = noProject.Apply({{"account_id", "my-account"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(), "project: required field is not set");
  EXPECT_TRUE(cloud->Requests().empty());
}

// An account id the project holds already is refused before any write: on
// a create, and on a replacement, whose old account stays.
TEST_F(ServiceAccountTest, AnIdTheProjectHoldsIsRefusedBeforeAnyWrite) {
  const std::string held = "projects/p-one/serviceAccounts/held-one@p-one.iam.zentaraserviceaccount.com";
  iam->Put(held, {{"email", "held-one@p-one.iam.zentaraserviceaccount.com"}, {"projectId", "p-one"}, {"uniqueId", "8"}});
  const std::string refused =
      "Error creating service account: held-one@p-one.iam.zentaraserviceaccount.com already exists within project p-one";
  // No state exists yet, so this is the create case, and the plan by itself reports the clash.
  auto plan = harness->Plan({{"account_id", "held-one"}});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().What(), refused);
  Created();
  // A changed account_id means a replacement. The trace below holds just the lookup of the new id,
  // so the old account was not deleted first.
  auto replaced = harness->Apply({{"account_id", "held-one"}});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().What(), refused);
  EXPECT_EQ(Trace(), (Strings{"GET /v1/" + held}));
  EXPECT_EQ(harness->State()->id, kName);
}

}  // namespace
}  // namespace provider::projects
