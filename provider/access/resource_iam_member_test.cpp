/*
 * Drives the member and binding resource types through a harness against a fake cloud and checks
 * the policies, ids, waits and errors that come out. A test picks the type with Use, seeds the
 * policy of project p or scripts failing answers, and then plans, applies, refreshes, imports or
 * destroys. Results are read from three places: the stored policy, the requests the cloud recorded
 * and the harness state. The stored policy outlives a second call of Use while the harness state
 * does not, which the tests that loop over cases depend on.
 */
#include "provider/access/resource_iam_member.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "provider/access/access_test_support.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using std::chrono::seconds;
namespace api = core::api;

// Member and binding types of the project "p" against the fake cloud.
class MemberTest : public AccessTest {
 protected:
  void SetUp() override {
    StartCloud({&api::ResourceManagerV1::Service()});
    ServePolicies("projects.getIamPolicy", "projects.setIamPolicy");
  }
  // The project is merged in last, so it is "p" whatever the settings say.
  void Use(const std::string& type, json settings = json::object()) {
    settings.update({{"project", "p"}});
    Configure(type, settings);
  }
  // A stored policy without bindings reads as an empty array, so tests can compare it directly.
  json Bindings() const { return StoredPolicy("p").value("bindings", json::array()); }
};

// The wait doubles after each refused write: 1, 2, 4, 8 and 16 seconds. A wait follows the fifth
// refusal too, which is why there are as many sleeps as writes.
TEST_F(MemberTest, ConflictsBackOffAndGiveUpAfterFiveWrites) {
  Use("zentara_project_iam_member");
  // Exactly five refusals are scripted, so a sixth write would be answered normally and the apply
  // would wrongly succeed.
  cloud->Script({.method = "projects.setIamPolicy"}, Answer::Error(409, "There were concurrent policy changes.", "aborted"),
                5);
  auto applied = harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(),
              HasSubstr("Error applying IAM policy to project \"p\": Too many conflicts.  Latest error: "));
  EXPECT_THAT(applied.error().What(), HasSubstr("There were concurrent policy changes."));
  EXPECT_EQ(CycleSleeps(), (std::vector<platform::Duration>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16)}));
  EXPECT_EQ(Calls("projects.setIamPolicy").size(), 5u);
  // A create that gave up must leave nothing in state.
  EXPECT_FALSE(harness->Exists());
}

// Here the write succeeds and the reads that should confirm it are refused. The wait grows
// fourfold, 1, 4 and 16 seconds, and the next step is judged too long.
TEST_F(MemberTest, RateLimitedReReadsLengthenTheWaitUntilItIsTooLong) {
  // Each rate-limited attempt of the transport ends at once, so the clock
  // records the cycle's own waits as its whole-second sleeps.
  Use("zentara_project_iam_member", {{"request_timeout", "1s"}});
  // The plan's read and the create's first read are answered.
  int reads = 0;
  cloud->Handle("projects.getIamPolicy", [&reads](const Recorded& r, FakeCloud& fc) {
    // The old value is compared, so reads 0 and 1 get through and the third read is the first to
    // be refused.
    if (reads++ > 1) return Answer::Error(429, "Quota exceeded.", "rateLimitExceeded");
    return Answer::JSON(fc.Resource(Key(r)).value_or(json::object()));
  });
  auto applied = harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(), "Error applying IAM policy to project \"p\": Waited too long for propagation.\n");
  EXPECT_EQ(CycleSleeps(), (std::vector<platform::Duration>{seconds(1), seconds(4), seconds(16)}));
  // The single write shows that a refused confirming read repeats the read, not the write.
  EXPECT_EQ(Calls("projects.setIamPolicy").size(), 1u);
}

// The refusals start with the very first read, so no policy is ever available to modify and no
// write may be seen.
TEST_F(MemberTest, ARateLimitedFirstReadGivesUpAfterTenMinutes) {
  Use("zentara_project_iam_member");
  // More refusals than the retries can use up, so the time limit ends the loop and not the script.
  cloud->Script({.method = "projects.getIamPolicy"}, Answer::Error(429, "Quota exceeded.", "rateLimitExceeded"), 100000);
  platform::TimePoint start = clock.Now();
  auto applied = harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(), HasSubstr("Quota exceeded."));
  EXPECT_TRUE(Calls("projects.setIamPolicy").empty());
  // The bounds leave a minute on either side, as the last wait needn't end exactly at ten minutes.
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(9));
  EXPECT_LE(clock.Now() - start, std::chrono::minutes(11));
}

// Both cases grant the same role to the same member, once plainly and once under a condition. The
// id must tell them apart, and the policy must keep both.
TEST_F(MemberTest, MemberIdsLowerCaseTheMemberAndCarryTheCondition) {
  struct Case {
    const char* name;
    json config;
    std::string id;
  };
  // The condition is a one-item list in the configuration but a plain object in the stored policy,
  // as the last check of this test shows.
  const json cond = json::array({{{"title", "T"}, {"description", "D"}, {"expression", "request.time < x"}}});
  const Case cases[] = {
      {"plain", {{"role", "roles/viewer"}, {"member", "user:Ann@Example.com"}}, "p/roles/viewer/user:ann@example.com"},
      {"conditional",
       {{"role", "roles/viewer"}, {"member", "user:Ann@Example.com"}, {"condition", cond}},
       "p/roles/viewer/user:ann@example.com/T/D/request.time < x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use("zentara_project_iam_member");
    auto applied = harness->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(harness->State()->id, c.id);
    // The policy holds the member normalised; the case alone plans nothing.
    EXPECT_EQ(harness->Attr("member"), "user:ann@example.com");
    auto plan = harness->Plan(c.config);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty());
  }
  // With and without the condition the member is two grants.
  json bindings = Bindings();
  // The second case didn't replace the first: its condition made it a binding of its own, although
  // role and member are equal.
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_FALSE(bindings[0].contains("condition"));
  EXPECT_EQ(bindings[1]["condition"], (json{{"title", "T"}, {"description", "D"}, {"expression", "request.time < x"}}));
}

// Follows a grant through create, destroy and removal by someone else, with another member of the
// same role and another role present throughout.
TEST_F(MemberTest, MemberCreateJoinsTheRoleAndDeleteLeavesTheRest) {
  // Seeded with a capital Z and with viewer before editor, to show what merging does to bindings
  // the resource doesn't own.
  PutPolicy("p", {{"etag", "e1"},
                  {"bindings",
                   {{{"role", "roles/viewer"}, {"members", {"user:b@x"}}},
                    {{"role", "roles/editor"}, {"members", {"user:Z@x"}}}}}});
  Use("zentara_project_iam_member");
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  // Merging normalises the whole policy: user:Z@x became user:z@x, editor now comes before viewer,
  // and the new member joined the existing viewer binding instead of starting a second one.
  EXPECT_EQ(Bindings(), json::parse(R"([{"role":"roles/editor","members":["user:z@x"]},
                                        {"role":"roles/viewer","members":["user:a@x","user:b@x"]}])"));
  // The seeded policy named no version, so this one comes from the create.
  EXPECT_EQ(StoredPolicy("p")["version"], 3);
  ASSERT_TRUE(harness->Destroy());
  // Only user:a@x is gone; user:b@x, which was there before the create, keeps the role.
  EXPECT_EQ(Bindings(), json::parse(R"([{"role":"roles/editor","members":["user:z@x"]},
                                        {"role":"roles/viewer","members":["user:b@x"]}])"));
  // A member removed out of band leaves state at the next read.
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  // Replaces the stored policy behind the resource's back, with user:a@x left out.
  PutPolicy("p", {{"etag", "e9"}, {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:b@x"}}}}}});
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());
}

// One deleted principal is enough to refuse a binding, even next to a valid member.
TEST_F(MemberTest, DeletedPrincipalsAreRefused) {
  struct Case {
    std::string type;
    json config;
    std::string message;
  };
  const Case cases[] = {
      {"zentara_project_iam_member",
       {{"role", "r"}, {"member", "deleted:user:a@x?uid=1"}},
       "Varozudaz does not support IAM members for deleted principals"},
      {"zentara_project_iam_binding",
       {{"role", "r"}, {"members", {"user:b@x", "deleted:user:a@x?uid=1"}}},
       "Varozudaz does not support IAM bindings for deleted principals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Use(c.type);
    auto plan = harness->Plan(c.config);
    ASSERT_FALSE(plan);
    // The refusal is the type's own text, not wrapped in "invalid value for".
    EXPECT_EQ(plan.error().What(), c.message);
  }
  // No request at all reached the cloud, so the refusal comes before the policy is read.
  EXPECT_TRUE(cloud->Requests().empty());
}

// Runs import ids of both types against one policy, covering title matching, missing words,
// missing grants and ambiguous titles.
TEST_F(MemberTest, ImportIdsOfMembersAndBindings) {
  json cond = {{"title", "my title"}, {"description", "d"}, {"expression", "e"}};
  // The two viewer bindings hold the same member and differ in the condition; the two dup bindings
  // share the title "t" and differ in member and expression.
  PutPolicy("p", {{"etag", "e1"},
                  {"bindings",
                   {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}},
                    {{"role", "roles/viewer"}, {"members", {"user:a@x"}}, {"condition", cond}},
                    {{"role", "roles/dup"}, {"members", {"user:a@x"}}, {"condition", {{"title", "t"}, {"expression", "1"}}}},
                    {{"role", "roles/dup"}, {"members", {"user:b@x"}}, {"condition", {{"title", "t"}, {"expression", "2"}}}}}}});
  struct Case {
    std::string type, id;
    // Compared with the whole error text, not a part of it.
    std::string error;     // empty: success
    std::string resultId;  // on success
  };
  // "p roles/dup user:a@x t" succeeds because only one of the two bindings holds that member,
  // while the binding import "p roles/dup t" has no member to decide by and fails. The spaces in
  // "my   title" shrink to one. The absent role must stay last, since the check after the loop
  // looks at the state it leaves.
  const Case cases[] = {
      {"zentara_project_iam_member", "p roles/viewer User:A@x", "", "p/roles/viewer/user:a@x"},
      {"zentara_project_iam_member", "p roles/viewer user:a@x my   title", "", "p/roles/viewer/user:a@x/my title/d/e"},
      {"zentara_project_iam_member", "p roles/viewer",
       "Wrong number of parts to Member id [p roles/viewer]; expected 'resource_name role member [condition_title]'.", ""},
      {"zentara_project_iam_member", "p roles/viewer user:c@x",
       "Cannot find binding for \"project \\\"p\\\"\" with role \"roles/viewer\", member \"user:c@x\", and condition "
       "title \"\"",
       ""},
      {"zentara_project_iam_member", "p roles/dup user:a@x t", "", "p/roles/dup/user:a@x/t//1"},
      {"zentara_project_iam_binding", "p roles/dup t",
       "Cannot import IAM member with condition title \"t\", it matches multiple conditions", ""},
      {"zentara_project_iam_binding", "p",
       "Wrong number of parts to Binding id [p]; expected 'resource_name role [condition_title]'.", ""},
      {"zentara_project_iam_binding", "p roles/viewer my title", "", "p/roles/viewer/my title/d/e"},
      {"zentara_project_iam_binding", "p roles/absent", "", "p/roles/absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Use(c.type);
    Status st = harness->Import(c.id);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What(), c.error);
      // A refused import must not leave a half-filled resource in state.
      EXPECT_FALSE(harness->Exists());
      continue;
    }
    ASSERT_TRUE(st) << st.error().What();
    ASSERT_TRUE(harness->Exists());
    EXPECT_EQ(harness->State()->id, c.resultId);
    EXPECT_EQ(harness->Attr("project"), "p");
  }
  // The binding of a role the policy lacks reads with no members.
  EXPECT_EQ(harness->Attr("members.#"), "0");
}

// The unconditional viewer binding is the one under test. The viewer binding with a condition and
// the editor binding are there to show that they survive each step.
TEST_F(MemberTest, ABindingOwnsOnlyItsRoleAndCondition) {
  json cond = {{"title", "t"}, {"expression", "e"}};
  PutPolicy("p", {{"etag", "e1"},
                  {"bindings",
                   {{{"role", "roles/viewer"}, {"members", {"user:old@x"}}},
                    {{"role", "roles/viewer"}, {"members", {"user:cond@x"}}, {"condition", cond}},
                    {{"role", "roles/editor"}, {"members", {"user:ed@x"}}}}}});
  Use("zentara_project_iam_binding");
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"members", {"user:A@x", "user:b@x"}}}));
  EXPECT_EQ(harness->State()->id, "p/roles/viewer");
  // Builds the complete policy for a given viewer member list, so a comparison also notices a
  // change to the other two bindings.
  auto expected = [&](json viewer) {
    return json::array({{{"role", "roles/editor"}, {"members", {"user:ed@x"}}},
                        {{"role", "roles/viewer"}, {"members", viewer}},
                        {{"role", "roles/viewer"}, {"members", {"user:cond@x"}}, {"condition", cond}}});
  };
  // The configured binding is appended as written; the others come back merged.
  json bindings = Bindings();
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[2]["role"], "roles/viewer");
  // Compared as sets, since the order of the members isn't part of what is promised here.
  EXPECT_EQ(std::set<std::string>(bindings[2]["members"].begin(), bindings[2]["members"].end()),
            (std::set<std::string>{"user:A@x", "user:b@x"}));
  // The plan spells the member user:a@x where user:A@x was applied; a difference in case alone
  // must plan nothing.
  EXPECT_TRUE(harness->Plan({{"role", "roles/viewer"}, {"members", {"user:a@x", "user:b@x"}}})->Empty());

  // Leaving user:a@x out of the list must take the role away from it, as a binding owns its
  // complete member list.
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"members", {"user:b@x"}}}));
  json after = Bindings();
  // Both arrays are sorted by their text, so the order of the bindings doesn't matter, only their
  // content.
  std::sort(after.begin(), after.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  json want = expected({"user:b@x"});
  std::sort(want.begin(), want.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(after, want);

  // Removed out of band: the binding stays, with no members, and plans them back.
  PutPolicy("p", {{"etag", "e7"}, {"bindings", {{{"role", "roles/editor"}, {"members", {"user:ed@x"}}}}}});
  ASSERT_TRUE(harness->Refresh());
  ASSERT_TRUE(harness->Exists());
  EXPECT_EQ(harness->Attr("members.#"), "0");
  EXPECT_FALSE(harness->Plan({{"role", "roles/viewer"}, {"members", {"user:b@x"}}})->Empty());

  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"members", {"user:b@x"}}}));
  ASSERT_TRUE(harness->Destroy());
  // Destroying the binding removes the whole viewer entry and leaves editor as it was.
  EXPECT_EQ(Bindings(), json::parse(R"([{"role":"roles/editor","members":["user:ed@x"]}])"));
}

// A read that finds the object gone drops the resource quietly, while a refusal for lack of
// permission must surface as an error.
TEST_F(MemberTest, AMissingObjectDropsTheResourceOnRead) {
  Use("zentara_project_iam_member");
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  // The scripted answer serves one read; the apply further down reads the policy normally again.
  cloud->Script({.method = "projects.getIamPolicy"}, Answer::Error(404, "Project not found.", "notFound"));
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());

  // The resource was just dropped from state, so it has to be created again before the second
  // failure can be tried.
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  cloud->Script({.method = "projects.getIamPolicy"}, Answer::Error(403, "Denied.", "forbidden"));
  Status st = harness->Refresh();
  ASSERT_FALSE(st);
  // The text has two layers: Read names the resource, role and member, and the policy read inside
  // it names the project.
  EXPECT_THAT(st.error().What(),
              HasSubstr("Error reading Resource \"project \\\"p\\\"\" with IAM Member: Role \"roles/viewer\" Member "
                        "\"user:a@x\": Error retrieving IAM policy for project \"p\": "));
}

}  // namespace
}  // namespace provider::access
