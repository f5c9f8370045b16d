#include "provider/access/iam_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/vz/resource_data.h"
#include "provider/access/access_test_support.h"
#include "provider/core/provider_tables.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
namespace api = core::api;

TEST(IamTargetsTest, TheSeventeenNamesResolveWithBatchingOnlyForTheProject) {
  const std::set<std::string> batched = {"zentara_project_iam_member", "zentara_project_iam_binding",
                                         "zentara_project_iam_audit_config"};
  const std::vector<std::string> names = {
      "zentara_project_iam_member",         "zentara_project_iam_binding",
      "zentara_project_iam_policy",         "zentara_project_iam_audit_config",
      "zentara_folder_iam_member",          "zentara_folder_iam_binding",
      "zentara_folder_iam_policy",          "zentara_organization_iam_member",
      "zentara_organization_iam_binding",   "zentara_organization_iam_policy",
      "zentara_organization_iam_audit_config", "zentara_billing_account_iam_member",
      "zentara_billing_account_iam_binding", "zentara_billing_account_iam_policy",
      "zentara_service_account_iam_member", "zentara_service_account_iam_binding",
      "zentara_service_account_iam_policy",
  };
  std::vector<std::string> generated;
  for (const IamResourceType& t : IamResourceTypes()) {
    generated.push_back(t.name);
    EXPECT_EQ(t.batching, batched.contains(t.name)) << t.name;
  }
  EXPECT_THAT(generated, UnorderedElementsAreArray(names));

  core::ResourceTable table = core::ResourceMap();
  for (const std::string& name : names) {
    EXPECT_TRUE(table.Built(name)) << name;
    const core::ResourceTypeRow* row = core::FindResourceTypeRow(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->kind, core::RowKind::kAccessPolicy);
  }
  // The types carry the target's fields next to their own.
  auto policy = table.Get("zentara_project_iam_policy");
  ASSERT_TRUE(policy);
  EXPECT_TRUE((*policy)->schema.at("project").required);
  EXPECT_TRUE((*policy)->schema.contains("policy_data"));
  auto member = table.Get("zentara_project_iam_member");
  ASSERT_TRUE(member);
  EXPECT_TRUE((*member)->schema.at("project").computed);
  EXPECT_FALSE((*member)->update);
}

// Exact requests of a member create, and the names of each target.
TEST_F(AccessTest, EachTargetReadsAndWritesItsPolicyAsItsApiExpects) {
  const std::string sa = "projects/p/serviceAccounts/deployer@p.iam.zentaraserviceaccount.com";
  struct Case {
    std::string prefix;
    const platform::rest::Service* service;
    std::string get, set;
    json fields;
    std::string resource;  // the path parameter of both calls
    std::string readHttp, readPath;
    std::optional<json> readBody;
    std::multimap<std::string, std::string> readQuery;  // besides alt and prettyPrint
    std::string writePath;
    bool mask;
    std::string id, lockKey, description;
  };
  const Case cases[] = {
      {"zentara_project", &api::ResourceManagerV1::Service(), "projects.getIamPolicy", "projects.setIamPolicy",
       json::object(), "P", "POST", "/v1/projects/P:getIamPolicy", json{{"options", {{"requestedPolicyVersion", 3}}}},
       {}, "/v1/projects/P:setIamPolicy", true, "P", "iam-project-P", "project \"P\""},
      {"zentara_folder", &api::ResourceManagerV2beta1::Service(), "folders.getIamPolicy", "folders.setIamPolicy",
       json{{"folder", "123"}}, "folders/123", "POST", "/v2/folders/123:getIamPolicy", json::object(), {},
       "/v2/folders/123:setIamPolicy", true, "folders/123", "iam-folder-folders/123", "folder \"folders/123\""},
      {"zentara_organization", &api::ResourceManagerV1::Service(), "organizations.getIamPolicy",
       "organizations.setIamPolicy", json{{"org_id", "456"}}, "organizations/456", "POST",
       "/v1/organizations/456:getIamPolicy", json::object(), {}, "/v1/organizations/456:setIamPolicy", true, "456",
       "iam-organization-456", "organization \"456\""},
      {"zentara_billing_account", &api::CloudBillingV1::Service(), "billingAccounts.getIamPolicy",
       "billingAccounts.setIamPolicy", json{{"billing_account_id", "AB-12"}}, "billingAccounts/AB-12", "GET",
       "/v1/billingAccounts/AB-12:getIamPolicy", std::nullopt, {}, "/v1/billingAccounts/AB-12:setIamPolicy", false,
       "AB-12", "iam-billing-account-AB-12", "billingAccount \"AB-12\""},
      {"zentara_service_account", &api::IamV1::Service(), "projects.serviceAccounts.getIamPolicy",
       "projects.serviceAccounts.setIamPolicy", json{{"service_account_id", sa}}, sa, "POST",
       "/v1/" + sa + ":getIamPolicy", std::nullopt, {{"options.requestedPolicyVersion", "3"}},
       "/v1/" + sa + ":setIamPolicy", false, sa, "iam-service-account-" + sa, "service account '" + sa + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const size_t sleepsBefore = clock.Sleeps().size();
    StartCloud({c.service});
    ServePolicies(c.get, c.set);
    PutPolicy(c.resource, {{"etag", "e1"}, {"bindings", {{{"role", "roles/owner"}, {"members", {"user:o@x"}}}}}});
    Configure(c.prefix + "_iam_member", {{"project", "P"}});
    json cfg = c.fields;
    cfg.update({{"role", "roles/viewer"}, {"member", "user:a@x"}});
    auto applied = harness->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(harness->State()->id, c.id + "/roles/viewer/user:a@x");

    // One read, one write, three re-reads after a second each, then the
    // member's own read.
    std::vector<Recorded> reads = Calls(c.get), writes = Calls(c.set);
    ASSERT_EQ(reads.size(), 5u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(CycleSleeps(sleepsBefore), (std::vector<platform::Duration>(3, std::chrono::seconds(1))));
    const Recorded& read = reads[0];
    EXPECT_EQ(read.http_method, c.readHttp);
    EXPECT_EQ(read.path, c.readPath);
    if (c.readBody)
      EXPECT_EQ(json::parse(read.body), *c.readBody);
    else
      EXPECT_EQ(read.body, "");
    std::multimap<std::string, std::string> query = read.query;
    query.erase("alt");
    query.erase("prettyPrint");
    EXPECT_EQ(query, c.readQuery);

    const Recorded& write = writes[0];
    EXPECT_EQ(write.http_method, "POST");
    EXPECT_EQ(write.path, c.writePath);
    json body = json::parse(write.body);
    json wanted = {{"policy",
                    {{"etag", "e1"},
                     {"version", 3},
                     {"bindings",
                      {{{"role", "roles/owner"}, {"members", {"user:o@x"}}},
                       {{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}}}};
    if (c.mask) wanted["updateMask"] = "bindings,etag,auditConfigs";
    EXPECT_EQ(body, wanted);

    // The names the updater gives the object.
    const IamResourceType* type = nullptr;
    for (const IamResourceType& t : IamResourceTypes())
      if (t.name == c.prefix + "_iam_member") type = &t;
    ASSERT_NE(type, nullptr);
    const platform::vz::Resource& r = harness->resource();
    platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r.schema, cfg, &r);
    auto u = NewTargetIamUpdater(*type->target, d, *config);
    ASSERT_TRUE(u);
    EXPECT_EQ((*u)->GetResourceId(), c.id);
    EXPECT_EQ((*u)->GetMutexKey(), c.lockKey);
    EXPECT_EQ((*u)->DescribeResource(), c.description);
  }
}

TEST_F(AccessTest, ProjectMembersTakeTheProviderProjectOrFail) {
  StartCloud({&api::ResourceManagerV1::Service()});
  ServePolicies("projects.getIamPolicy", "projects.setIamPolicy");

  // Without any project the constructor fails before any request.
  Configure("zentara_project_iam_member");
  auto failed = harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("project: required field is not set"));
  EXPECT_TRUE(cloud->Requests().empty());

  // The default project is written back.
  Configure("zentara_project_iam_member", {{"project", "P"}});
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  EXPECT_EQ(harness->Attr("project"), "P");

  // A full name addresses the last segment, keeps its form in ids and keys,
  // and a later short form plans nothing.
  cloud->ClearRequests();
  Configure("zentara_project_iam_member");
  json cfg = {{"project", "projects/my-proj"}, {"role", "roles/viewer"}, {"member", "user:a@x"}};
  ASSERT_TRUE(harness->Apply(cfg));
  EXPECT_EQ(Calls("projects.getIamPolicy").front().path, "/v1/projects/my-proj:getIamPolicy");
  EXPECT_EQ(harness->State()->id, "projects/my-proj/roles/viewer/user:a@x");
  const platform::vz::Resource& r = harness->resource();
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r.schema, cfg, &r);
  auto u = NewTargetIamUpdater(*FindIamTarget("Project"), d, *config);
  ASSERT_TRUE(u);
  EXPECT_EQ((*u)->GetMutexKey(), "iam-project-projects/my-proj");
  cfg["project"] = "my-proj";
  auto plan = harness->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());
}

TEST_F(AccessTest, FolderImportIsPrefixedAndTheShortFormPlansNothing) {
  StartCloud({&api::ResourceManagerV2beta1::Service()});
  ServePolicies("folders.getIamPolicy", "folders.setIamPolicy");
  PutPolicy("folders/123", {{"etag", "e1"}, {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}});
  for (const std::string& part : {std::string("123"), std::string("folders/123")}) {
    SCOPED_TRACE(part);
    Configure("zentara_folder_iam_policy");
    ASSERT_TRUE(harness->Import(part));
    EXPECT_EQ(harness->State()->id, "folders/123");
    EXPECT_EQ(harness->Attr("folder"), "folders/123");
    // Configured as "123": no replacement (which would empty the policy first).
    auto plan = harness->Plan({{"folder", "123"}, {"policy_data", harness->Attr("policy_data")}});
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty());
  }
  // Another folder is still another folder.
  auto plan = harness->Plan({{"folder", "124"}, {"policy_data", harness->Attr("policy_data")}});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->RequiresNew());
}

TEST_F(AccessTest, ServiceAccountIdsAreCheckedBeforeAnyRequest) {
  StartCloud({&api::IamV1::Service()});
  Configure("zentara_service_account_iam_member");
  auto plan = harness->Plan(
      {{"service_account_id", "sa-1@p.iam.zentaraserviceaccount.com"}, {"role", "r"}, {"member", "user:a@x"}});
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().What(), HasSubstr("service_account_id"));
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(AccessTest, ImportsKeepTheIdPartAndFillTheField) {
  struct Case {
    std::string type;
    const platform::rest::Service* service;
    std::string get, set, resource, part, field;
  };
  const Case cases[] = {
      {"zentara_organization_iam_binding", &api::ResourceManagerV1::Service(), "organizations.getIamPolicy",
       "organizations.setIamPolicy", "organizations/456", "456", "org_id"},
      {"zentara_billing_account_iam_binding", &api::CloudBillingV1::Service(), "billingAccounts.getIamPolicy",
       "billingAccounts.setIamPolicy", "billingAccounts/AB-12", "AB-12", "billing_account_id"},
      {"zentara_project_iam_binding", &api::ResourceManagerV1::Service(), "projects.getIamPolicy",
       "projects.setIamPolicy", "p", "p", "project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    StartCloud({c.service});
    ServePolicies(c.get, c.set);
    PutPolicy(c.resource, {{"etag", "e1"}, {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}});
    Configure(c.type);
    ASSERT_TRUE(harness->Import(c.part + " roles/viewer"));
    EXPECT_EQ(harness->State()->id, c.part + "/roles/viewer");
    EXPECT_EQ(harness->Attr(c.field), c.part);
    EXPECT_EQ(harness->Attr("members.#"), "1");
  }
}

TEST(PolicyDialectTest, ConvertersNameTheirDirectionAndKeepAuditConfigs) {
  const IamTarget* folder = FindIamTarget("Folder");
  ASSERT_NE(folder, nullptr);
  Policy p;
  p.AuditConfigs = {{.AuditLogConfigs = {{.ExemptedMembers = {}, .LogType = "DATA_READ", .ForceSendFields = {}}},
                     .Service = "allServices"}};
  auto wire = PolicyToService(folder->dialect, p);
  ASSERT_TRUE(wire);
  auto back = PolicyFromService(folder->dialect, *wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AuditConfigs.size(), 1u);

  auto bad = PolicyFromService(folder->dialect, json{{"bindings", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), HasSubstr("Cannot convert a v2beta policy to a v1 policy: "));

  // A service whose policies have no audit configurations refuses them
  // instead of dropping them.
  PolicyDialect noAudit{.toService = "Cannot convert a v1 policy to a test policy", .auditConfigs = false};
  auto refused = PolicyToService(noAudit, p);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().What(), HasSubstr("Cannot convert a v1 policy to a test policy: "));
  EXPECT_THAT(refused.error().What(), HasSubstr("audit configurations"));
  auto read = PolicyFromService(noAudit, *wire);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->AuditConfigs.empty());
}

}  // namespace
}  // namespace provider::access
