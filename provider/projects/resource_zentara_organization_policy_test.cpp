/*
 * Runs the organization, folder and project policy types against a test cloud and compares the
 * requests they send with the state they leave. A case usually applies a configuration through a
 * harness, looks at the recorded requests, then plans again to prove that what was read back
 * causes no change. The cloud and its policy store live for a whole test, so loops over cases have
 * to clear the recorded requests, and where needed the stored policy, between rounds. The list
 * policy helpers are also called directly, without a harness.
 */
#include "provider/projects/resource_zentara_organization_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Fixture that adds a policy store to the group tests' cloud. The tests use the store to plant,
// change or look up a policy without going through a resource.
class OrgPolicyTest : public GroupTest {
 protected:
  // The base set-up has to run first, because the policy store is built on the cloud it
  // dereferences here.
  void SetUp() override {
    GroupTest::SetUp();
    policies.emplace(*cloud);
  }
  platform::vz::Harness Project() {
    return MakeHarness("zentara_project_organization_policy", resourceZentaraProjectOrganizationPolicy());
  }
  // Optional because it can only be built in SetUp, from the cloud, and not together with the
  // fixture object.
  std::optional<PolicyCloud> policies;
};

// Each row gives one configuration and the full list of requests its apply may make. Comparing the
// whole trace also proves what is not sent: a configuration without a block makes one clear
// request and no read, and a refused one makes no request at all.
TEST_F(OrgPolicyTest, WhatTheConfigurationSends) {
  struct Case {
    const char* name;
    // In these literals a block is an array holding one object, so a doubly nested brace around a
    // pair stands for one block with one setting.
    json config;
    Strings trace;
    json sent;           // the policy of the set request (null: none)
    std::string error;   // "": the apply succeeds
  };
  const std::string set = "POST /v1/projects/p-one:setOrgPolicy";
  const std::string get = "POST /v1/projects/p-one:getOrgPolicy";
  const Case cases[] = {
      {"no block", {{"project", "p-one"}, {"constraint", "constraints/x"}}, {"POST /v1/projects/p-one:clearOrgPolicy"}, nullptr, ""},
      {"allow all",
       {{"project", "p-one"}, {"constraint", "constraints/x"}, {"list_policy", {{{"allow", {{{"all", true}}}}}}}},
       {set, get},
       {{"constraint", "constraints/x"}, {"listPolicy", {{"allValues", "ALLOW"}, {"inheritFromParent", false}}}},
       ""},
      {"deny values",
       {{"project", "p-one"}, {"constraint", "constraints/x"}, {"list_policy", {{{"deny", {{{"values", {"b", "a"}}}}}}}}},
       {set, get},
       {{"constraint", "constraints/x"}, {"listPolicy", {{"deniedValues", {"a", "b"}}, {"inheritFromParent", false}}}},
       ""},
      {"enforced",
       {{"project", "p-one"}, {"constraint", "constraints/x"}, {"boolean_policy", {{{"enforced", true}}}}},
       {set, get},
       {{"constraint", "constraints/x"}, {"booleanPolicy", {{"enforced", true}}}},
       ""},
      {"restore default",
       {{"project", "p-one"}, {"constraint", "constraints/x"}, {"restore_policy", {{{"default", true}}}}},
       {set, get},
       {{"constraint", "constraints/x"}, {"restoreDefault", json::object()}},
       ""},
      {"restore without default",
       {{"project", "p-one"}, {"constraint", "constraints/x"}, {"restore_policy", {{{"default", false}}}}},
       {},
       nullptr,
       "Invalid value for restore_policy. Expecting default = true"},
      {"bare constraint",
       {{"project", "p-one"}, {"constraint", "x"}, {"boolean_policy", {{{"enforced", false}}}}},
       {set, get},
       {{"constraint", "constraints/x"}, {"booleanPolicy", {{"enforced", false}}}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cloud is shared by the rows, so requests of the previous row would otherwise show up in
    // this row's trace.
    cloud->ClearRequests();
    auto h = Project();
    auto applied = h.Apply(c.config);
    // The error has to come from the apply and from a separate plan with the same text. The empty
    // trace checked further down then covers both calls.
    if (!c.error.empty()) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().What(), c.error);
      // Refused by the plan already.
      auto planned = h.Plan(c.config);
      ASSERT_FALSE(planned);
      EXPECT_EQ(planned.error().What(), c.error);
    } else {
      ASSERT_TRUE(applied) << applied.error().What();
    }
    EXPECT_EQ(Trace(), c.trace);
    std::vector<Recorded> sets = Calls("projects.setOrgPolicy");
    // Rows without an expected policy are the cleared one and the refused one. Neither stores
    // anything, so the checks on state and the clean-up below are skipped.
    if (c.sent.is_null()) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(sets.size(), 1u);
    json policy = Body(sets[0]).value("policy", json());
    // The values are compared in sorted form: the row configures b, a and expects a, b, so the
    // test does not depend on the order in which they are sent.
    if (policy.contains("listPolicy") && policy["listPolicy"].contains("deniedValues"))
      std::sort(policy["listPolicy"]["deniedValues"].begin(), policy["listPolicy"]["deniedValues"].end());
    EXPECT_EQ(policy, c.sent);
    // The id keeps the constraint as it was written, while the attribute holds the prefixed form.
    // For the bare row the id is "p-one:x" and the constraint reads "constraints/x".
    EXPECT_EQ(h.State()->id, "p-one:" + c.config["constraint"].get<std::string>());
    // What was read back matches the configuration.
    EXPECT_EQ(h.Attr("constraint"), "constraints/x");
    // An empty second plan shows that differences of form, such as "x" against "constraints/x" or
    // the order of the values, are not taken for changes.
    auto again = h.Plan(c.config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
    // Takes the stored policy away so that the next row starts from a node without one.
    cloud->Remove("policies/projects/p-one/constraints/x");
  }
}

// Pins which member wins when an API list policy holds several. In the first row allValues beats
// allowedValues, giving deny with all set; in the second allowedValues beats deniedValues, giving
// allow with "a" alone. The last row has neither and still gives one block, with an empty
// suggested value and no inheritance.
TEST_F(OrgPolicyTest, ListPolicyFlattening) {
  struct Case {
    json api;
    json block;
  };
  const Case cases[] = {
      {{{"allValues", "DENY"}, {"allowedValues", {"a"}}, {"suggestedValue", "s"}},
       {{"suggested_value", "s"}, {"inherit_from_parent", false}, {"deny", {{{"all", true}}}}}},
      {{{"allowedValues", {"a"}}, {"deniedValues", {"b"}}, {"inheritFromParent", true}},
       {{"suggested_value", ""}, {"inherit_from_parent", true}, {"allow", {{{"all", false}, {"values", {"a"}}}}}}},
      {json::object(), {{"suggested_value", ""}, {"inherit_from_parent", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api.dump());
    EXPECT_EQ(flattenListOrganizationPolicy(c.api), json::array({c.block}));
  }
  // Null means there is no list policy and gives no block, unlike the empty object above, which
  // gives one.
  EXPECT_EQ(flattenListOrganizationPolicy(nullptr), json::array());
  // In the other direction, no block and a block without settings both expand to null, so neither
  // counts as a list policy.
  EXPECT_EQ(*expandListOrganizationPolicy(json::array()), nullptr);
  EXPECT_EQ(*expandListOrganizationPolicy(json::array({json::object()})), nullptr);
}

// Follows one policy through create, a change from outside, an update and a clear. The steps build
// on each other: the etag and version expected in the update are those stored by the refresh
// before it.
TEST_F(OrgPolicyTest, TheLastReadsEtagAndVersionAreSent) {
  auto h = Project();
  json config = {{"project", "p-one"}, {"constraint", "constraints/x"}, {"boolean_policy", {{{"enforced", true}}}}};
  ASSERT_TRUE(h.Apply(config));
  EXPECT_EQ(h.Attr("etag"), "etag-1");
  EXPECT_EQ(h.Attr("version"), "0") << "the answer names none";
  // A configured 0 is the version the answer leaves out.
  config["version"] = 0;
  // The state holds version "0" although the answer had no version, so writing 0 into the
  // configuration must not show as a change.
  auto zero = h.Plan(config);
  ASSERT_TRUE(zero) << zero.error().What();
  EXPECT_TRUE(zero->Empty());
  config.erase("version");
  // The policy as another writer left it, of version 1.
  json stored = *policies->Policy("projects/p-one", "constraints/x");
  // Only the version is changed here. The stored etag stays "etag-1", which is why the update
  // below is expected to send that etag together with version 1.
  stored["version"] = 1;
  policies->PutPolicy("projects/p-one", stored);
  // The refresh brings version 1 into the state. Without it the next set request would have only
  // the values of the first read to send.
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("version"), "1");
  cloud->ClearRequests();
  config["boolean_policy"] = {{{"enforced", false}}};
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  json sent = Body(Calls("projects.setOrgPolicy").at(0))["policy"];
  EXPECT_EQ(sent.value("etag", ""), "etag-1");
  EXPECT_EQ(sent.value("version", 0), 1);
  // The read after the set replaces the etag in the state, so a further write would carry
  // "etag-2".
  EXPECT_EQ(h.Attr("etag"), "etag-2");

  // Taking every block away clears the policy and reads nothing back.
  cloud->ClearRequests();
  config.erase("boolean_policy");
  ASSERT_TRUE(h.Apply(config));
  EXPECT_EQ(Trace(), (Strings{"POST /v1/projects/p-one:clearOrgPolicy"}));
  EXPECT_FALSE(policies->Policy("projects/p-one", "constraints/x"));
}

// Checks that parent and constraint are normalized for the request but kept as written in the id.
// The folder rows show it: "123" and "folders/123" both address /v1/folders/123, while their ids
// are "123/x" and "folders/123/constraints/x".
TEST_F(OrgPolicyTest, ParentsAddressTheirApiResource) {
  struct Case {
    const char* type;
    // The builder is a plain function pointer, so each row makes its own resource inside the loop.
    std::shared_ptr<platform::vz::Resource> (*builder)();
    json config;
    std::string path, id;
  };
  const Case cases[] = {
      {"zentara_organization_policy", resourceZentaraOrganizationPolicy, {{"org_id", "1"}, {"constraint", "x"}},
       "/v1/organizations/1:setOrgPolicy", "1/x"},
      {"zentara_folder_organization_policy", resourceZentaraFolderOrganizationPolicy, {{"folder", "123"}, {"constraint", "x"}},
       "/v1/folders/123:setOrgPolicy", "123/x"},
      {"zentara_folder_organization_policy", resourceZentaraFolderOrganizationPolicy,
       {{"folder", "folders/123"}, {"constraint", "constraints/x"}}, "/v1/folders/123:setOrgPolicy", "folders/123/constraints/x"},
      {"zentara_project_organization_policy", resourceZentaraProjectOrganizationPolicy,
       {{"project", "p-one"}, {"constraint", "x"}}, "/v1/projects/p-one:setOrgPolicy", "p-one:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    cloud->ClearRequests();
    auto h = MakeHarness(c.type, c.builder());
    json config = c.config;
    config["boolean_policy"] = {{{"enforced", true}}};
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().What();
    // Exactly two requests: the set, checked by its path below, and the read that follows it.
    ASSERT_EQ(cloud->Requests().size(), 2u);
    EXPECT_EQ(cloud->Requests()[0].path, c.path);
    EXPECT_EQ(h.State()->id, c.id);
    platform::Status destroyed = h.Destroy();
    ASSERT_TRUE(destroyed) << destroyed.error().What();
    // The expected path is cut at the colon and given the other verb:
    // "/v1/folders/123:setOrgPolicy" becomes "/v1/folders/123:clearOrgPolicy".
    EXPECT_EQ(cloud->Requests().back().path, c.path.substr(0, c.path.find(':')) + ":clearOrgPolicy");
    // The clear names the constraint in its prefixed form and sends nothing else, even where the
    // configuration wrote the bare "x".
    EXPECT_EQ(Body(cloud->Requests().back()), json({{"constraint", "constraints/x"}}));
  }
}

// Lists the id forms each type accepts and how the parent field comes out. A folder is stored with
// its prefix even when imported as "123/x"; a project is stored without it even when imported as
// "projects/p-one:x" would be written in full.
TEST_F(OrgPolicyTest, ImportForms) {
  struct Case {
    const char* type;
    std::shared_ptr<platform::vz::Resource> (*builder)();
    std::string id;
    std::string parentField, parent, constraint;
    std::string error;
  };
  const char* org = "zentara_organization_policy";
  const char* folder = "zentara_folder_organization_policy";
  const char* project = "zentara_project_organization_policy";
  const Case cases[] = {
      {org, resourceZentaraOrganizationPolicy, "1/constraints/x", "org_id", "1", "constraints/x", ""},
      {org, resourceZentaraOrganizationPolicy, "1/x", "org_id", "1", "x", ""},
      {org, resourceZentaraOrganizationPolicy, "1", "", "", "", "Invalid id format. Expecting {org_id}/{constraint}, got '1' instead."},
      {folder, resourceZentaraFolderOrganizationPolicy, "folders/123/constraints/x", "folder", "folders/123", "x", ""},
      {folder, resourceZentaraFolderOrganizationPolicy, "folders/123/x", "folder", "folders/123", "x", ""},
      {folder, resourceZentaraFolderOrganizationPolicy, "123/x", "folder", "folders/123", "x", ""},
      {folder, resourceZentaraFolderOrganizationPolicy, "123", "", "", "", "Import id \"123\" doesn't match any of the accepted formats"},
      {project, resourceZentaraProjectOrganizationPolicy, "projects/p-one:constraints/x", "project", "p-one", "x", ""},
      {project, resourceZentaraProjectOrganizationPolicy, "p-one:constraints/x", "project", "p-one", "x", ""},
      {project, resourceZentaraProjectOrganizationPolicy, "p-one:x", "project", "p-one", "x", ""},
      {project, resourceZentaraProjectOrganizationPolicy, "p-one", "", "", "", "Import id \"p-one\" doesn't match any of the accepted formats"},
  };
  // The import reads the policy from the node, so each of the three parents needs a stored one
  // before the loop.
  policies->PutPolicy("organizations/1", {{"constraint", "constraints/x"}, {"booleanPolicy", {{"enforced", true}}}});
  policies->PutPolicy("folders/123", {{"constraint", "constraints/x"}, {"booleanPolicy", {{"enforced", true}}}});
  policies->PutPolicy("projects/p-one", {{"constraint", "constraints/x"}, {"booleanPolicy", {{"enforced", true}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto h = MakeHarness(c.type, c.builder());
    platform::Status imported = h.Import(c.id);
    if (!c.error.empty()) {
      ASSERT_FALSE(imported);
      // Only a part of the message is compared, as the text may have more around it.
      EXPECT_THAT(imported.error().What(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(imported) << imported.error().What();
    EXPECT_EQ(h.State()->id, c.id) << "the id stays the import id";
    EXPECT_EQ(h.Attr(c.parentField), c.parent);
    // The read stores the API's prefixed form.
    EXPECT_EQ(h.Attr("constraint"), "constraints/x");
    EXPECT_EQ(h.Attr("boolean_policy.0.enforced"), "true");
    // Comparing with a std::string compares the text; two plain char pointers would be compared by
    // address.
    if (c.type != std::string(folder)) continue;
    // The folder written bare or with its prefix is the one imported.
    for (const char* written : {"123", "folders/123"}) {
      auto plan = h.Plan({{"folder", written}, {"constraint", "x"}, {"boolean_policy", {{{"enforced", true}}}}});
      ASSERT_TRUE(plan) << plan.error().What();
      EXPECT_TRUE(plan->Empty()) << written;
    }
    // A folder that really differs must still force a replacement, so the leniency about the
    // prefix does not hide a changed number.
    auto other = h.Plan({{"folder", "124"}, {"constraint", "x"}, {"boolean_policy", {{{"enforced", true}}}}});
    ASSERT_TRUE(other) << other.error().What();
    EXPECT_TRUE(other->RequiresNew());
  }
}

TEST_F(OrgPolicyTest, APolicyThatIsNotFoundIsDropped) {
  auto h = Project();
  ASSERT_TRUE(h.Apply({{"project", "p-one"}, {"constraint", "x"}, {"boolean_policy", {{{"enforced", true}}}}}));
  // The read is answered with a not-found error. The refresh must succeed all the same and drop
  // the resource from the state, so that a later apply can create it again.
  cloud->Script({.method = "projects.getOrgPolicy"}, NotFound("projects/p-one"));
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

}  // namespace
}  // namespace provider::projects
