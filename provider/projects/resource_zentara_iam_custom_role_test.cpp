/*
 * Drives custom IAM roles of projects and organizations through their whole life against a
 * simulated cloud. A test places roles with `iam`, runs a resource through a harness (plan, apply,
 * import or destroy), then checks the requests the cloud recorded and the attributes left in the
 * state. Roles and recorded requests outlive a single case, so the tests that loop over applies or
 * destroys reset them at the start of each round. Expected traces hold the requests of the plan as
 * well as those of the apply.
 */
#include "provider/projects/resource_zentara_iam_custom_role.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class CustomRoleTest : public GroupTest {
 protected:
  // The base set-up has to run first, because the role service is built on `*cloud`, which comes
  // from the base fixture.
  void SetUp() override {
    GroupTest::SetUp();
    iam.emplace(*cloud);
  }
  platform::vz::Harness ProjectRole() {
    return MakeHarness("zentara_project_iam_custom_role", resourceZentaraProjectIamCustomRole());
  }
  platform::vz::Harness OrgRole() {
    return MakeHarness("zentara_organization_iam_custom_role", resourceZentaraOrganizationIamCustomRole());
  }
  // `update` replaces whole top-level members, so an `extra` with an empty `permissions` array
  // drops both default permissions instead of merging with them. No stage is written here, so the
  // plain result takes the schema's default, GA.
  static json Config(json extra = json::object()) {
    json c = {{"role_id", "myRole"}, {"title", "My role"}, {"description", "Reads things"},
              {"permissions", {"storage.objects.get", "storage.objects.list"}}};
    c.update(extra);
    return c;
  }
  // Optional because its constructor needs the cloud, so it can only be filled in SetUp.
  std::optional<IamCloud> iam;
};

TEST_F(CustomRoleTest, CreateOfANewRole) {
  struct Case {
    const char* name;
    bool organization;
    std::string path, roleName;
  };
  const Case cases[] = {
      {"project", false, "/v1/projects/p-one/roles", "projects/p-one/roles/myRole"},
      {"organization", true, "/v1/organizations/1/roles", "organizations/1/roles/myRole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the organization case would still see the project case's requests, and the
    // fixed index used below would pick one of those.
    cloud->ClearRequests();
    auto h = c.organization ? OrgRole() : ProjectRole();
    json config = c.organization ? Config({{"org_id", "1"}}) : Config();
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().What();
    // The plan reads the role as the create does, then the create.
    EXPECT_EQ(Trace(), (Strings{"GET /v1/" + c.roleName, "GET /v1/" + c.roleName, "POST " + c.path,
                                "GET /v1/" + c.roleName}));
    // Index 2 is the POST: the read of the plan and the read of the create come before it, the
    // read-back after it.
    json sent = Body(cloud->Requests()[2]);
    EXPECT_EQ(sent["roleId"], "myRole");
    EXPECT_EQ(sent["role"]["title"], "My role");
    EXPECT_EQ(sent["role"]["stage"], "GA") << "the default stage";
    EXPECT_THAT(sent["role"]["includedPermissions"], UnorderedElementsAre("storage.objects.get", "storage.objects.list"));
    EXPECT_EQ(h.State()->id, c.roleName);
    EXPECT_EQ(h.Attr("name"), c.roleName);
    // The project case writes no `project` in its configuration, yet the state has to name p-one.
    EXPECT_EQ(h.Attr(c.organization ? "org_id" : "project"), c.organization ? "1" : "p-one");
    EXPECT_EQ(h.Attr("deleted"), "false");
    // Planning the same configuration again must find nothing to do, which shows that the state
    // holds the values, the default stage included, as the configuration gives them.
    auto again = h.Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
}

TEST_F(CustomRoleTest, ASoftDeletedRoleIsRevived) {
  // Title, stage and permissions all differ from Config(), so the checks on the patch can tell
  // configured values from leftovers of the deleted role.
  iam->Put("projects/p-one/roles/myRole",
           {{"title", "Old"}, {"stage", "BETA"}, {"includedPermissions", {"a.b.c"}}, {"deleted", true}});
  auto h = ProjectRole();
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().What();
  const std::string role = "/v1/projects/p-one/roles/myRole";
  // The plan reads as far as the create's revival, then the create.
  EXPECT_EQ(Trace(), (Strings{"GET " + role, "GET " + role, "GET " + role, "GET " + role, "POST " + role + ":undelete",
                              "PATCH " + role, "GET " + role}));
  Recorded patch = Calls("projects.roles.patch").at(0);
  // The patch carries no update mask, and its one body holds title, description, stage and
  // permissions together.
  EXPECT_EQ(Query(patch, "updateMask"), "<none>");
  json sent = Body(patch);
  EXPECT_EQ(sent["title"], "My role");
  EXPECT_EQ(sent["description"], "Reads things");
  EXPECT_EQ(sent["stage"], "GA");
  EXPECT_THAT(sent["includedPermissions"], UnorderedElementsAre("storage.objects.get", "storage.objects.list"));
  EXPECT_EQ(h.Attr("deleted"), "false");
  EXPECT_EQ(h.State()->id, "projects/p-one/roles/myRole");
}

TEST_F(CustomRoleTest, CreateRefusals) {
  struct Case {
    const char* name;
    // Called after the clean-up of each round, so the role or scripted answer it sets up is there
    // when the plan and the create run.
    std::function<void()> arrange;
    std::string error;
    bool created;
  };
  const Case cases[] = {
      {"a live role", [&] { iam->Put("projects/p-one/roles/myRole", {{"title", "Live"}, {"deleted", false}}); },
       "Custom project role projects/p-one/roles/myRole already exists and must be imported", false},
      {"the existence check fails",
       [&] { cloud->Script({.method = "projects.roles.get"}, Answer::Error(403, "Permission denied", "forbidden")); },
       "Unable to verify whether custom project role projects/p-one/roles/myRole already exists and must be "
       "undeleted: Error reading Custom Project Role \"projects/p-one/roles/myRole\": Error 403: Permission denied",
       false},
      {"the revival fails",
       [&] {
         // The stored title is "Old" while the expected message says "My role": the error names
         // the role by its configured title.
         iam->Put("projects/p-one/roles/myRole", {{"title", "Old"}, {"deleted", true}});
         cloud->Script({.method = "projects.roles.undelete"}, Answer::Error(400, "Cannot undelete", "badRequest"));
       },
       "Error undeleting the custom project role My role: Error 400: Cannot undelete", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the role an earlier case left behind. It must stay ahead of `arrange`, or it
    // would remove the role the case has just put there.
    cloud->Remove("v1/projects/p-one/roles/myRole");
    cloud->ClearRequests();
    c.arrange();
    auto h = ProjectRole();
    auto applied = h.Apply(Config());
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().What(), HasSubstr(c.error));
    EXPECT_FALSE(h.Exists());
    // No refusal may fall back to making a new role, not even a failed undelete, and none may
    // leave a resource in the state.
    EXPECT_TRUE(Calls("projects.roles.create").empty());
  }
}

TEST_F(CustomRoleTest, ReadAndImport) {
  iam->Put("projects/p-one/roles/myRole",
           {{"title", "My role"}, {"stage", "ALPHA"}, {"includedPermissions", {"a.b.c"}}, {"deleted", true}});
  auto h = ProjectRole();
  ASSERT_TRUE(h.Import("projects/p-one/roles/myRole"));
  EXPECT_EQ(h.Attr("project"), "p-one");
  EXPECT_EQ(h.Attr("role_id"), "myRole");
  EXPECT_EQ(h.Attr("deleted"), "true") << "a role deleted outside shows as deleted";
  EXPECT_EQ(h.Attr("stage"), "ALPHA");
  // The configuration describes a live role: the apply undeletes it.
  const json config = {{"role_id", "myRole"}, {"title", "My role"}, {"stage", "ALPHA"}, {"permissions", {"a.b.c"}}};
  cloud->ClearRequests();
  auto revived = h.Apply(config);
  ASSERT_TRUE(revived) << revived.error().What();
  // A role that went from live to deleted is repaired in place: the plan must not ask for a
  // replacement, and one undelete call is enough.
  EXPECT_FALSE(revived->RequiresNew());
  EXPECT_EQ(Calls("projects.roles.undelete").size(), 1u);
  EXPECT_EQ(h.Attr("deleted"), "false");
  auto settled = h.Plan(config);
  ASSERT_TRUE(settled) << settled.error().What();
  EXPECT_TRUE(settled->Empty());

  // An id without "/" names no project.
  cloud->ClearRequests();
  auto bare = ProjectRole();
  platform::Status imported = bare.Import("myRole");
  ASSERT_FALSE(imported);
  EXPECT_THAT(imported.error().What(), HasSubstr("\"myRole\""));
  // The malformed id is turned down before a single request is sent.
  EXPECT_TRUE(cloud->Requests().empty());

  // Organization roles take owner and id from the role's name.
  iam->Put("organizations/1/roles/orgRole", {{"title", "Org role"}, {"includedPermissions", {"a.b.c"}}});
  auto org = OrgRole();
  ASSERT_TRUE(org.Import("organizations/1/roles/orgRole"));
  EXPECT_EQ(org.Attr("org_id"), "1");
  EXPECT_EQ(org.Attr("role_id"), "orgRole");
}

TEST_F(CustomRoleTest, StageAndRoleIdChecks) {
  auto h = ProjectRole();
  struct Case {
    json config;
    std::string error;
  };
  // The refused role ids have 2 characters, 65 characters and a hyphen, while the fixture's myRole
  // passes. Stage is case-sensitive: "beta" fails here, though other tests use upper-case stages.
  const Case cases[] = {
      {Config({{"role_id", "ab"}}), "doesn't match regexp"},
      {Config({{"role_id", std::string(65, 'r')}}), "doesn't match regexp"},
      {Config({{"role_id", "my-role"}}), "doesn't match regexp"},
      {Config({{"stage", "beta"}}), "stage"},
      {Config({{"permissions", json::array()}}), "permissions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto plan = h.Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
  }
  // Any role id passes for an organization role.
  auto org = OrgRole();
  EXPECT_TRUE(org.Plan(Config({{"org_id", "1"}, {"role_id", "my-role"}})));

  // "" and ALPHA are taken as equal; "" and GA are not (the default is GA).
  iam->Put("projects/p-one/roles/myRole", {{"title", "My role"}, {"description", "Reads things"},
                                           {"includedPermissions", {"storage.objects.get", "storage.objects.list"}}});
  ASSERT_TRUE(h.Import("projects/p-one/roles/myRole"));
  EXPECT_EQ(h.Attr("stage"), "");
  // The stored role matches Config() in title, description and permissions, so the stage alone
  // decides whether this plan and the next one are empty.
  auto alpha = h.Plan(Config({{"stage", "ALPHA"}}));
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(alpha->Empty()) << DiffText(*alpha);
  auto ga = h.Plan(Config());
  ASSERT_TRUE(ga);
  EXPECT_FALSE(ga->Empty());
}

TEST_F(CustomRoleTest, Delete) {
  struct Case {
    const char* name;
    bool organization;
    // The two flags are separate because the skip of a needless delete looks at the state. An
    // organization role deleted in both places sends 0 deletes, one deleted only in the cloud
    // still sends 1, and a project role sends 1 even when deleted in both.
    bool deletedInCloud, deletedInState;
    std::optional<Answer> answer;
    std::size_t deletes;
    std::string error;
  };
  const Case cases[] = {
      {"project role", false, false, false, std::nullopt, 1, ""},
      {"project role deleted everywhere", false, true, true, std::nullopt, 1, ""},
      {"organization role deleted everywhere", true, true, true, std::nullopt, 0, ""},
      {"organization role deleted in the cloud only", true, true, false, std::nullopt, 1, ""},
      {"already gone", false, false, false, NotFound("role"), 1, ""},
      {"refused", true, false, false, Answer::Error(403, "Permission denied", "forbidden"), 1,
       "Error deleting the custom organization role My role: Error 403: Permission denied, forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.organization ? "organizations/1/roles/myRole" : "projects/p-one/roles/myRole";
    // This first version is what the import copies into the state; the second Put then changes the
    // cloud behind the state's back.
    iam->Put(name, {{"title", "My role"}, {"includedPermissions", {"a.b.c"}}, {"deleted", c.deletedInState}});
    auto h = c.organization ? OrgRole() : ProjectRole();
    ASSERT_TRUE(h.Import(name));
    iam->Put(name, {{"title", "My role"}, {"includedPermissions", {"a.b.c"}}, {"deleted", c.deletedInCloud}});
    cloud->ClearRequests();
    // The organization case "refused" gets its answer through this same method name, so one script
    // line serves both kinds of role. A not-found answer counts as a successful delete.
    if (c.answer) cloud->Script({.method = "projects.roles.delete"}, *c.answer);
    platform::Status st = h.Destroy();
    std::size_t deletes = 0;
    // Counting by HTTP verb works for both kinds, whose paths differ.
    for (const Recorded& r : cloud->Requests()) deletes += r.http_method == "DELETE";
    EXPECT_EQ(deletes, c.deletes);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().What();
      EXPECT_FALSE(h.Exists());
    } else {
      ASSERT_FALSE(st);
      // Compared as a whole, unlike the substring checks above, so the trailing reason ",
      // forbidden" is part of what is expected.
      EXPECT_EQ(st.error().What(), c.error);
    }
  }
}

}  // namespace
}  // namespace provider::projects
