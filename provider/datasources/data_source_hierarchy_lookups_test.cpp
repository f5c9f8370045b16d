#include "provider/datasources/data_source_hierarchy_lookups.h"

#include <gtest/gtest.h>

#include "platform/rest/pages.h"
#include "provider/datasources/cloud_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

TEST(HierarchyLookups, ActiveFolderSearchesTheEscapedNameAndComparesItPlain) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.Answer("POST", "/v2/folders:search",
           {{"folders",
             {{{"displayName", "my folder 2"}, {"name", "folders/0"}},
              {{"displayName", "my folder"}, {"name", "folders/1"}},
              {{"displayName", "my folder"}, {"name", "folders/2"}}}},
            {"nextPageToken", "more"}});
  auto s = f.Read("zentara_active_folder", {{"parent", "organizations/9"}, {"display_name", "my folder"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "folders/1");
  EXPECT_EQ(StateAt(*s, "name"), "folders/1");
  EXPECT_EQ(json::parse(f.Last().body)["query"],
            "lifecycleState=ACTIVE AND parent=organizations/9 AND displayName=my+folder");

  // Only the first page is read.
  f.cloud->ClearRequests();
  f.Answer("POST", "/v2/folders:search", {{"folders", {{{"displayName", "other"}}}}, {"nextPageToken", "more"}});
  auto r = f.Read("zentara_active_folder", {{"parent", "organizations/9"}, {"display_name", "my folder"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Folder not found");
  EXPECT_EQ(f.Requests().size(), 1u);
}

TEST(HierarchyLookups, BillingAccountByIdOrDisplayName) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("v1/billingAccounts/A-1", {{"name", "billingAccounts/A-1"}, {"displayName", "Main"}, {"open", true}});
  // The account's projects come on two pages.
  for (int read = 0; read < 3; ++read) {
    f.Answer("GET", "/v1/billingAccounts/A-1/projects", {{"projectBillingInfo", {{{"projectId", "p1"}}}}, {"nextPageToken", "n"}});
    f.Answer("GET", "/v1/billingAccounts/A-1/projects", {{"projectBillingInfo", {{{"projectId", "p2"}}}}});
  }
  for (const char* given : {"A-1", "billingAccounts/A-1"}) {
    auto s = f.Read("zentara_billing_account", {{"billing_account", given}});
    ASSERT_TRUE(s) << given << ": " << s.error().Message();
    EXPECT_EQ(s->id, "A-1") << given;
    EXPECT_EQ(StateAt(*s, "name"), "billingAccounts/A-1");
    EXPECT_EQ(StateAt(*s, "display_name"), "Main");
    EXPECT_EQ(StateAt(*s, "open"), "true");
    EXPECT_EQ(StateAt(*s, "project_ids.#"), "2");
  }
  auto r = f.Read("zentara_billing_account", {{"billing_account", "A-1"}, {"open", false}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Billing account not found: A-1");
  auto s = f.Read("zentara_billing_account", {{"billing_account", "A-1"}, {"open", true}});
  ASSERT_TRUE(s) << s.error().Message();

  // By display name over two pages; the open state filters when set.
  const json page1 = {{"billingAccounts", {{{"name", "billingAccounts/B-1"}, {"displayName", "Team"}, {"open", false}}}},
                      {"nextPageToken", "t2"}};
  const json page2 = {{"billingAccounts", {{{"name", "billingAccounts/B-2"}, {"displayName", "Team"}, {"open", true}}}}};
  f.Answer("GET", "/v1/billingAccounts", page1);
  f.Answer("GET", "/v1/billingAccounts/B-2/projects", json::object());
  f.cloud->Script({.http_method = "GET", .path = "/v1/billingAccounts"}, torvane_testing::fakecloud::Answer::JSON(page2));
  r = f.Read("zentara_billing_account", {{"display_name", "Team"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "More than one matching billing account found");
  f.cloud->ClearRequests();
  f.Answer("GET", "/v1/billingAccounts", page1);
  f.Answer("GET", "/v1/billingAccounts", page2);
  s = f.Read("zentara_billing_account", {{"display_name", "Team"}, {"open", true}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "B-2");
  auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(core::Query(requests[0], "pageToken"), "<absent>");
  EXPECT_EQ(core::Query(requests[1], "pageToken"), "t2");
  EXPECT_EQ(requests[2].path, "/v1/billingAccounts/B-2/projects");

  f.Answer("GET", "/v1/billingAccounts", {{"billingAccounts", json::array()}});
  r = f.Read("zentara_billing_account", {{"display_name", "Nobody"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Billing account not found: Nobody");
  r = f.Read("zentara_billing_account", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "one of billing_account or display_name must be set");
  EXPECT_FALSE(f.Read("zentara_billing_account", {{"billing_account", "A-1"}, {"display_name", "Main"}}));
}

TEST(HierarchyLookups, OrganizationByDomainOrId) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  const json org = {{"name", "organizations/123"},
                    {"displayName", "example.com"},
                    {"creationTime", "2020-01-01T00:00:00Z"},
                    {"lifecycleState", "ACTIVE"},
                    {"owner", {{"directoryCustomerId", "C0abc"}}}};
  // A passing unavailability is tried again.
  f.Fail("POST", "/v1/organizations:search", 503, "busy");
  f.Answer("POST", "/v1/organizations:search", {{"organizations", {org}}});
  auto s = f.Read("zentara_organization", {{"domain", "example.com"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(json::parse(f.Last().body)["filter"], "domain=example.com");
  EXPECT_EQ(s->id, "organizations/123");
  EXPECT_EQ(StateAt(*s, "org_id"), "123");
  EXPECT_EQ(StateAt(*s, "directory_customer_id"), "C0abc");
  EXPECT_EQ(StateAt(*s, "create_time"), "2020-01-01T00:00:00Z");

  f.Answer("POST", "/v1/organizations:search", json::object());
  auto r = f.Read("zentara_organization", {{"domain", "unknown.example"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Organization not found: unknown.example");
  // Matches on two pages of the search are two.
  f.Answer("POST", "/v1/organizations:search", {{"organizations", {org}}, {"nextPageToken", "n2"}});
  f.Answer("POST", "/v1/organizations:search", {{"organizations", {org}}});
  r = f.Read("zentara_organization", {{"domain", "example.com"}});
  EXPECT_EQ(json::parse(f.Last().body)["pageToken"], "n2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "More than one matching organization found");

  json ownerless = org;
  ownerless.erase("owner");
  f.cloud->Put("v1/organizations/123", ownerless);
  s = f.Read("zentara_organization", {{"organization", "123"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(f.Last().path, "/v1/organizations/123");
  EXPECT_EQ(StateAt(*s, "domain"), "example.com");
  EXPECT_EQ(StateAt(*s, "directory_customer_id"), "<unset>");
  s = f.Read("zentara_organization", {{"organization", "organizations/404"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
  r = f.Read("zentara_organization", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "one of domain or organization must be set");
}

TEST(HierarchyLookups, ProjectsConcatenatesEveryPageUnderTheFilter) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.Answer("GET", "/v1/projects", {{"projects", {{{"projectId", "a"}}, {{"name", "no id"}}}}, {"nextPageToken", "2"}});
  f.Answer("GET", "/v1/projects", {{"nextPageToken", "3"}});
  f.Answer("GET", "/v1/projects", {{"projects", {{{"projectId", "b"}}, {{"projectId", "c"}}}}});
  auto s = f.Read("zentara_projects", {{"filter", "name:web-* labels.env:prod"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "name:web-* labels.env:prod");
  EXPECT_EQ(StateAt(*s, "projects.#"), "3");
  EXPECT_EQ(StateAt(*s, "projects.0.project_id"), "a");
  EXPECT_EQ(StateAt(*s, "projects.2.project_id"), "c");
  auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(core::Query(r, "filter"), "name:web-* labels.env:prod");
  EXPECT_EQ(core::Query(requests[0], "pageToken"), "<absent>");
  EXPECT_EQ(core::Query(requests[2], "pageToken"), "3");
  EXPECT_EQ(requests[0].header.Get("X-Zent-User-Project"), "");

  f.Answer("GET", "/v1/projects", json::object());
  s = f.Read("zentara_projects", {{"filter", "id:none"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "id:none");
  EXPECT_EQ(StateAt(*s, "projects.#"), "0");

  f.Fail("GET", "/v1/projects", 403, "denied");
  auto r = f.Read("zentara_projects", {{"filter", "id:x"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error retrieving projects: ")) << r.error().Message();
}

TEST(HierarchyLookups, ProjectListFollowsTheResourceManagerBasePath) {
  core::Config config;
  EXPECT_EQ(projectListURL(config), "https://cloudresourcemanager.zentaraapis.com/v1/projects");
  config.ResourceManagerBasePath = "https://rm.internal.example/v1";
  EXPECT_EQ(projectListURL(config), "https://rm.internal.example/v1/projects");
}

// Each of the lookups' own page loops (projects, billing accounts and their
// projects, organizations by domain) ends at the page bound and at a
// repeated token, with an error that says so, instead of reading until it is
// killed or looping.
TEST(HierarchyLookups, EveryPageLoopEndsAtThePageBoundOrARepeatedToken) {
  const platform::rest::ScopedMaxListPages bound(4);
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("v1/billingAccounts/A-1", {{"name", "billingAccounts/A-1"}, {"displayName", "Main"}, {"open", true}});
  const struct {
    const char* type;
    json config;
    std::string method, path, member;
  } cases[] = {
      {"zentara_projects", {{"filter", "id:x"}}, "GET", "/v1/projects", "projects"},
      {"zentara_billing_account", {{"display_name", "Other"}}, "GET", "/v1/billingAccounts", "billingAccounts"},
      {"zentara_billing_account", {{"billing_account", "A-1"}}, "GET", "/v1/billingAccounts/A-1/projects",
       "projectBillingInfo"},
      {"zentara_organization", {{"domain", "example.com"}}, "POST", "/v1/organizations:search", "organizations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    f.cloud->ClearRequests();
    for (int page = 1; page <= 4; ++page)
      f.Answer(c.method, c.path, {{c.member, json::array()}, {"nextPageToken", "t" + std::to_string(page)}});
    auto s = f.Read(c.type, c.config);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service did not end the list within 4 pages"), std::string::npos)
        << s.error().Message();
    size_t listed = 0;
    for (const std::string& r : f.Requests()) listed += r == c.method + " " + c.path;
    EXPECT_EQ(listed, 4u);

    f.Answer(c.method, c.path, {{c.member, json::array()}, {"nextPageToken", "same"}}, 2);
    s = f.Read(c.type, c.config);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service repeated page token \"same\""), std::string::npos)
        << s.error().Message();
  }
}

}  // namespace
}  // namespace provider::datasources
