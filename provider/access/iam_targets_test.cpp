/*
 * Exercises the access-policy resource types by applying, planning and importing them through a
 * harness, against a fake cloud that records what it is sent. Most tests are one body looped over
 * a table of rows, so a new target is mostly a new row. The fixture holds the shared state (cloud,
 * harness, clock, provider config), and a test starts a cloud first, then configures a type, then
 * acts on it. Other tests go below the harness: Build runs a target's constructor on given fields,
 * Parse runs its import parser on one id part. The last tests check that refused changes leave the
 * stored grant alone.
 */
#include "provider/access/iam_targets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include <re2/re2.h>

#include "platform/vz/resource_data.h"
#include "provider/access/access_test_support.h"
#include "provider/core/import_forms_test_support.h"
#include "provider/core/provider_tables.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
namespace api = core::api;
namespace importforms = core::importforms;

// Compares three sources that must agree: the provider's own table of names, the generated types,
// and the resource table that serves them. A few schemas are then sampled to show how the target's
// fields are merged with those of the member, binding or policy type.
TEST(IamTargetsTest, EveryAccessNameResolvesWithBatchingOnlyWhereItIsOn) {
  // The project's member, binding and audit-configuration types and the
  // healthcare members and bindings batch.
  const std::set<std::string> batched = {
      "zentara_project_iam_member",
      "zentara_project_iam_binding",
      "zentara_project_iam_audit_config",
      "zentara_healthcare_dataset_iam_member",
      "zentara_healthcare_dataset_iam_binding",
      "zentara_healthcare_dicom_store_iam_member",
      "zentara_healthcare_dicom_store_iam_binding",
      "zentara_healthcare_fhir_store_iam_member",
      "zentara_healthcare_fhir_store_iam_binding",
      "zentara_healthcare_hl7_v2_store_iam_member",
      "zentara_healthcare_hl7_v2_store_iam_binding",
  };
  // The provider table's access-policy names are exactly the generated ones.
  std::vector<std::string> listed;
  // The provider's table is filtered by row kind, so the comparison below concerns the
  // access-policy names alone.
  for (const core::ResourceTypeRow& row : core::ResourceTypeRows())
    if (row.kind == core::RowKind::kAccessPolicy) listed.emplace_back(row.name);
  // The count is checked apart from the comparison below, which would still pass if the same name
  // went missing from both lists. Adding a target or a type means changing this number as well as
  // the provider's table.
  ASSERT_EQ(listed.size(), 116u);
  std::vector<std::string> generated;
  for (const IamResourceType& t : IamResourceTypes()) {
    generated.push_back(t.name);
    // Works in both directions: a type in the set must batch, and a type outside it must not.
    // Switching batching on for another target therefore fails here until its type names are added
    // to the set.
    EXPECT_EQ(t.batching, batched.contains(t.name)) << t.name;
  }
  // Order is ignored but repetition is not: a name generated twice and listed once fails the
  // match.
  EXPECT_THAT(generated, UnorderedElementsAreArray(listed));
  // 38 targets (the project counts once, with its two rows).
  EXPECT_EQ(IamTargets().size(), 39u);

  // Listing and generating a name does not show that the provider can serve it, so the table made
  // from the registry is asked as well. The loop uses EXPECT, which reports each failing name in
  // one run instead of stopping at the first.
  core::ResourceTable table = core::ResourceMap(AccessRegistry());
  for (const std::string& name : listed) EXPECT_TRUE(table.Built(name)) << name;
  // The types carry the target's fields next to their own.
  auto policy = table.Get("zentara_project_iam_policy");
  // Asserted, because the next lines dereference the result; an EXPECT would carry on with an
  // empty one. The same holds for the three lookups below.
  ASSERT_TRUE(policy);
  EXPECT_TRUE((*policy)->schema.at("project").required);
  EXPECT_TRUE((*policy)->schema.contains("policy_data"));
  auto member = table.Get("zentara_project_iam_member");
  ASSERT_TRUE(member);
  // The same target field has a different schema here than on the policy type above: a whole
  // policy must name its project, while a member may leave it out and have it filled from the
  // provider's default project.
  EXPECT_TRUE((*member)->schema.at("project").computed);
  // With no update function a member grant cannot be changed in place; a different role, member or
  // target has to go through a replacement.
  EXPECT_FALSE((*member)->update);
  auto bucket = table.Get("zentara_storage_bucket_iam_binding");
  ASSERT_TRUE(bucket);
  EXPECT_TRUE((*bucket)->schema.at("bucket").required);
  // Another bucket has another policy, so changing the field has to replace the grant rather than
  // edit it.
  EXPECT_TRUE((*bucket)->schema.at("bucket").force_new);
  auto web = table.Get("zentara_ozra_web_iam_member");
  ASSERT_TRUE(web);
  // Optional and computed together: a configuration may give the project, and when it does not,
  // the constructor's value is stored without the next plan seeing a difference.
  EXPECT_TRUE((*web)->schema.at("project").optional);
  EXPECT_TRUE((*web)->schema.at("project").computed);
}

// Exact requests of a member create, and the names of each target.
TEST_F(AccessTest, EachTargetReadsAndWritesItsPolicyAsItsApiExpects) {
  // The service account's full name is used unchanged as path parameter, request path and id, so
  // it is kept in one place.
  const std::string sa = "projects/p/serviceAccounts/deployer@p.iam.zentaraserviceaccount.com";
  // The rows below are filled by position. A new field belongs at the end with a default value, or
  // each row has to be changed with it.
  struct Case {
    std::string prefix;
    const platform::rest::Service* service;
    std::string get, set;
    json fields;
    std::string resource;  // the path parameter of both calls
    std::string readHttp, readPath;
    // No value means that the request must have an empty body, which is not the same as an empty
    // JSON object: the folder's read sends `{}`, the billing account's read sends nothing.
    std::optional<json> readBody;
    std::multimap<std::string, std::string> readQuery;  // besides alt and prettyPrint
    std::string writePath;
    // Whether the write carries an `updateMask` next to the policy.
    bool mask;
    // The id is the part of the state id before the role, the lock key is the name that changes to
    // one object's policy are serialised on, and the description is the wording used for the
    // object in messages.
    std::string id, lockKey, description;
  };
  // The id and the path parameter need not be equal. A folder configured as `123` is `folders/123`
  // in both, but organization `456` is requested as `organizations/456` while its id stays `456`
  // and its lock key `iam-organization-456`. The ids end up in stored state, so a change to one of
  // these texts is a change for existing states too.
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
    // The clock is shared by the rows of this loop, so the number of sleeps so far is noted and
    // only later ones are compared.
    const size_t sleepsBefore = clock.Sleeps().size();
    StartCloud({c.service});
    ServePolicies(c.get, c.set);
    // The stored policy already grants another role to another member. The write checked below
    // must carry that binding and the etag `e1` along, which shows that the change is made on what
    // was read and does not overwrite it.
    PutPolicy(c.resource, {{"etag", "e1"}, {"bindings", {{{"role", "roles/owner"}, {"members", {"user:o@x"}}}}}});
    Configure(c.prefix + "_iam_member", {{"project", "P"}});
    json cfg = c.fields;
    // The role and member are merged over the target's own fields, so a row only has to list what
    // identifies its object.
    cfg.update({{"role", "roles/viewer"}, {"member", "user:a@x"}});
    auto applied = harness->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().What();
    // The state id is the target's id, the role and the member joined by slashes, for example
    // `folders/123/roles/viewer/user:a@x`.
    EXPECT_EQ(harness->State()->id, c.id + "/roles/viewer/user:a@x");

    // The plan's read, then one read, one write, three re-reads after a
    // second each, then the member's own read.
    std::vector<Recorded> reads = Calls(c.get), writes = Calls(c.set);
    // Asserted rather than expected, since the first read and the first write are indexed below.
    // The six are 1 for the plan, 1 before the write, 3 re-reads and 1 for the member's own read.
    ASSERT_EQ(reads.size(), 6u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(CycleSleeps(sleepsBefore), (std::vector<platform::Duration>(3, std::chrono::seconds(1))));
    // This is the plan's read; the create's reads go through the same call, and the count above
    // already covers them.
    const Recorded& read = reads[0];
    EXPECT_EQ(read.http_method, c.readHttp);
    EXPECT_EQ(read.path, c.readPath);
    if (c.readBody)
      EXPECT_EQ(json::parse(read.body), *c.readBody);
    else
      EXPECT_EQ(read.body, "");
    // A copy is taken so that the recorded request stays as it was. The two general parameters are
    // removed and the rest compared for equality, so that an unexpected extra parameter fails as
    // surely as an absent one.
    std::multimap<std::string, std::string> query = read.query;
    query.erase("alt");
    query.erase("prettyPrint");
    EXPECT_EQ(query, c.readQuery);

    const Recorded& write = writes[0];
    EXPECT_EQ(write.http_method, "POST");
    EXPECT_EQ(write.path, c.writePath);
    json body = json::parse(write.body);
    // The stored policy had no version, yet the write must state version 3. The existing binding
    // comes first and the new one after it; JSON arrays compare in order, so appending is part of
    // what is checked.
    json wanted = {{"policy",
                    {{"etag", "e1"},
                     {"version", 3},
                     {"bindings",
                      {{{"role", "roles/owner"}, {"members", {"user:o@x"}}},
                       {{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}}}};
    // The mask is the same whatever part of the policy changed: it names the audit configurations
    // although this write only adds a binding.
    if (c.mask) wanted["updateMask"] = "bindings,etag,auditConfigs";
    EXPECT_EQ(body, wanted);

    // The names the updater gives the object.
    const IamResourceType* type = nullptr;
    // The target is taken from the generated type, not looked up by stem: the project has two rows
    // in the table, and this finds the one the member type was really made from.
    for (const IamResourceType& t : IamResourceTypes())
      if (t.name == c.prefix + "_iam_member") type = &t;
    ASSERT_NE(type, nullptr);
    const platform::vz::Resource& r = harness->resource();
    // The updater gets its data from the configuration alone, not from the state after the apply.
    // For the project row that means no project field, so `P` has to come from the provider's
    // settings.
    platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r.schema, cfg, &r);
    auto u = NewTargetIamUpdater(*type->target, d, *config);
    ASSERT_TRUE(u);
    EXPECT_EQ((*u)->GetResourceId(), c.id);
    EXPECT_EQ((*u)->GetMutexKey(), c.lockKey);
    EXPECT_EQ((*u)->DescribeResource(), c.description);
  }
}

// Follows the project through its three sources: absent, taken from the provider, and written in
// the resource. The same cloud serves the three parts.
TEST_F(AccessTest, ProjectMembersTakeTheProviderProjectOrFail) {
  StartCloud({&api::ResourceManagerV1::Service()});
  ServePolicies("projects.getIamPolicy", "projects.setIamPolicy");

  // Without any project the constructor fails before any request.
  Configure("zentara_project_iam_member");
  auto failed = harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("project: required field is not set"));
  // An empty log means that not even the plan's read of the policy was sent: the project is
  // resolved before a path is built.
  EXPECT_TRUE(cloud->Requests().empty());

  // The default project is written back.
  Configure("zentara_project_iam_member", {{"project", "P"}});
  ASSERT_TRUE(harness->Apply({{"role", "roles/viewer"}, {"member", "user:a@x"}}));
  EXPECT_EQ(harness->Attr("project"), "P");

  // A full name addresses the last segment, keeps its form in ids and keys,
  // and a later short form plans nothing.
  cloud->ClearRequests();
  // The provider has no default project here, so whatever the requests name can only have come
  // from the configured `projects/my-proj`.
  Configure("zentara_project_iam_member");
  json cfg = {{"project", "projects/my-proj"}, {"role", "roles/viewer"}, {"member", "user:a@x"}};
  ASSERT_TRUE(harness->Apply(cfg));
  // The log was cleared above, so the first call is from this apply. The path takes `my-proj`
  // only, whereas the id checked next keeps the configured text in full.
  EXPECT_EQ(Calls("projects.getIamPolicy").front().path, "/v1/projects/my-proj:getIamPolicy");
  EXPECT_EQ(harness->State()->id, "projects/my-proj/roles/viewer/user:a@x");
  const platform::vz::Resource& r = harness->resource();
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r.schema, cfg, &r);
  auto u = NewTargetIamUpdater(*FindIamTarget("Project"), d, *config);
  ASSERT_TRUE(u);
  EXPECT_EQ((*u)->GetMutexKey(), "iam-project-projects/my-proj");
  cfg["project"] = "my-proj";
  // State still holds `projects/my-proj`, so the plan is empty because the field has a comparison
  // of its own, not because the texts are equal. Without that comparison the shorter spelling
  // would replace the grant.
  auto plan = harness->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());
}

TEST_F(AccessTest, FolderImportIsPrefixedAndTheShortFormPlansNothing) {
  StartCloud({&api::ResourceManagerV2beta1::Service()});
  ServePolicies("folders.getIamPolicy", "folders.setIamPolicy");
  PutPolicy("folders/123", {{"etag", "e1"}, {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}});
  // The bare number and the full name must lead to one and the same state: id and field are both
  // `folders/123`, whichever was given.
  for (const std::string& part : {std::string("123"), std::string("folders/123")}) {
    SCOPED_TRACE(part);
    Configure("zentara_folder_iam_policy");
    ASSERT_TRUE(harness->Import(part));
    EXPECT_EQ(harness->State()->id, "folders/123");
    EXPECT_EQ(harness->Attr("folder"), "folders/123");
    // Configured as "123": no replacement (which would empty the policy first).
    auto plan = harness->Plan({{"folder", "123"}, {"policy_data", harness->Attr("policy_data")}});
    // The policy document is handed back exactly as the import stored it, which leaves the
    // spelling of the folder as the only possible difference.
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty());
  }
  // Another folder is still another folder.
  auto plan = harness->Plan({{"folder", "124"}, {"policy_data", harness->Attr("policy_data")}});
  // Planned against the state left by the last import of the loop, `folders/123`. This is the
  // counterpart of the empty plans above: the comparison forgives the prefix, not another number.
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->RequiresNew());
}

// The id given is a bare e-mail style name instead of a full `projects/.../serviceAccounts/...`
// name. The schema's check turns it down while planning, so no policy calls are served to the fake
// cloud at all.
TEST_F(AccessTest, ServiceAccountIdsAreCheckedBeforeAnyRequest) {
  StartCloud({&api::IamV1::Service()});
  Configure("zentara_service_account_iam_member");
  auto plan = harness->Plan(
      {{"service_account_id", "sa-1@p.iam.zentaraserviceaccount.com"}, {"role", "r"}, {"member", "user:a@x"}});
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().What(), HasSubstr("service_account_id"));
  EXPECT_TRUE(cloud->Requests().empty());
}

// Imports a binding by `<part> <role>` for targets whose part differs from the name the service
// uses, and checks that the state keeps the part.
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
    // The policy is stored under the service's name for the object, such as `organizations/456`,
    // while the import below only says `456`. The import succeeds only if the target adds the
    // prefix when it sends the read.
    PutPolicy(c.resource, {{"etag", "e1"}, {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}});
    Configure(c.type);
    // For the organization row this imports `456 roles/viewer`, which must give the id
    // `456/roles/viewer` and the field `org_id` = `456`.
    ASSERT_TRUE(harness->Import(c.part + " roles/viewer"));
    EXPECT_EQ(harness->State()->id, c.part + "/roles/viewer");
    EXPECT_EQ(harness->Attr(c.field), c.part);
    // The import string holds no member, so the single one counted here was read from the stored
    // policy.
    EXPECT_EQ(harness->Attr("members.#"), "1");
  }
}

// Checks the conversion between the common policy type and a service's own form without a cloud: a
// round trip that must keep audit configurations, a malformed policy, and a dialect that cannot
// express audit configurations.
TEST(PolicyDialectTest, ConvertersNameTheirDirectionAndKeepAuditConfigs) {
  const IamTarget* folder = FindIamTarget("Folder");
  ASSERT_NE(folder, nullptr);
  Policy p;
  p.AuditConfigs = {{.AuditLogConfigs = {{.ExemptedMembers = {}, .LogType = "DATA_READ", .ForceSendFields = {}}},
                     .Service = "allServices"}};
  // Out to the folder service's form and back again. The one audit configuration has to survive
  // both steps, since losing it in either would make a read-change-write cycle delete it from the
  // object's policy.
  auto wire = PolicyToService(folder->dialect, p);
  ASSERT_TRUE(wire);
  auto back = PolicyFromService(folder->dialect, *wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AuditConfigs.size(), 1u);

  // `bindings` is a text where a list is expected. The message has to name the direction, from the
  // service's version to the common one, because the opposite conversion can fail with a similar
  // cause.
  auto bad = PolicyFromService(folder->dialect, json{{"bindings", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), HasSubstr("Cannot convert a v2beta policy to a v1 policy: "));

  // A service whose policies have no audit configurations refuses them
  // instead of dropping them.
  PolicyDialect noAudit{.toService = "Cannot convert a v1 policy to a test policy", .auditConfigs = false};
  // Conversion towards the service fails as a whole. The message starts with the dialect's own
  // `toService` text, followed by the reason.
  auto refused = PolicyToService(noAudit, p);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().What(), HasSubstr("Cannot convert a v1 policy to a test policy: "));
  EXPECT_THAT(refused.error().What(), HasSubstr("audit configurations"));
  // Reading is more lenient than writing: the same dialect accepts a policy that has audit
  // configurations and leaves them out of the result, where the write above returned an error.
  auto read = PolicyFromService(noAudit, *wire);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->AuditConfigs.empty());
}

}  // namespace
}  // namespace provider::access

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace api = core::api;
namespace importforms = core::importforms;

// One request as the cloud must see it.
struct Wire {
  // The path includes the service's base path, for example `/compute/v1/projects/p1/...` for a
  // compute object and `/l1-run/v1/projects/p1/...` where the base path depends on the location.
  std::string http, path;                              // path from the cloud's root
  std::multimap<std::string, std::string> query = {};  // besides alt and prettyPrint
  std::optional<json> body = std::nullopt;             // reads: none, {} or the options
  // True when the request must carry `X-Zent-User-Project` with `p1`; false when reading that
  // header must give an empty text.
  bool userProject = false;                            // the header names the project
};

// The 33 targets of the services' own objects: a member create against the
// fake cloud, its write-back, names and exact requests; the configured form
// plans nothing afterwards; an import by the given part finds the member; a
// write answered 412 is made again on a fresh read.
TEST_F(AccessTest, EachServiceTargetReadsAndWritesItsPolicyAsItsServiceExpects) {
  // One row describes one target through its whole cycle. The members with defaults stand last, so
  // that rows with nothing unusual can stop after the write.
  struct Case {
    std::string prefix;
    const platform::rest::Service* service;  // null: the request layer's services
    json fields;
    // Compared after the create, so it shows which fields the constructor fills or rewrites: a
    // compute instance configured as `my-vm` gets its full name, while a Lorrix instance keeps its
    // short one and only gains the project.
    std::map<std::string, std::string> written;  // fields after the create ("" when not filled)
    std::string id, lockKey, description;
    Wire read, write;
    bool barePolicy = false;  // the write's body is the policy itself
    // `importPart` is the id part to import by and `importedId` the target's id that results. Left
    // empty, both fall back to the id after the create.
    std::string importPart = "", importedId = "";  // default: the id
  };
  // Names as they must come out when a row leaves values to the provider settings p1, r1 and z1-b.
  // The repository's location is `z1-b` because the row gives none and the provider's zone takes
  // its place.
  const std::string ar = "projects/p1/locations/z1-b/repositories/r1";
  const std::string ts = "v1/projects/p1/locations/l1/services/s1";
  const std::string vm = "projects/p1/zones/z1-b/instances/my-vm";
  const std::string sn = "projects/p1/regions/r1/subnetworks/sn";
  const std::string ns = "projects/p1/locations/l1/namespaces/ns";
  const std::string sds = "projects/p1/locations/l1/namespaces/ns/services/svc";
  const std::string ds = "projects/p1/locations/l1/datasets/d1";
  const std::string kr = "projects/p1/locations/l1/keyRings/r1";
  // Policy version 3 is asked for in different ways: compute and storage take a flat query
  // parameter, the proxy takes an `options` object in the body, and the KMS rows below use a
  // dotted query parameter. A service that must not be asked has neither.
  const std::multimap<std::string, std::string> v3Flat = {{"optionsRequestedPolicyVersion", "3"}};
  const json v3Body = {{"options", {{"requestedPolicyVersion", 3}}}};
  // Reads through the request layer: no body, and the user project header is expected because the
  // provider is configured with the override.
  auto get = [](std::string path, std::multimap<std::string, std::string> query = {}) {
    return Wire{"GET", std::move(path), std::move(query), std::nullopt, true};
  };
  // Posts through the request layer. The default body is an empty JSON object; passing no value
  // asks for a request without a body, as the service directory's reads need.
  auto post = [](std::string path, std::optional<json> body = json::object(), bool userProject = true) {
    return Wire{"POST", std::move(path), {}, std::move(body), userProject};
  };
  // Typed clients send no user project.
  auto typedGet = [](std::string path, std::multimap<std::string, std::string> query = {}) {
    return Wire{"GET", std::move(path), std::move(query), std::nullopt, false};
  };
  auto typedPost = [](std::string path) { return Wire{"POST", std::move(path), {}, json::object(), false}; };
  // Traced for the compute instance: `my-vm` with project p1 and zone z1-b becomes
  // `projects/p1/zones/z1-b/instances/my-vm`, which is the id, the tail of the lock key, the
  // quoted part of the description and the middle of both paths. The import by `z1-b/my-vm` must
  // arrive at the same id.
  const Case cases[] = {
      // The request layer's services.
      {"zentara_artifact_registry_repository", nullptr, {{"repository", "r1"}},
       {{"project", "p1"}, {"location", "z1-b"}, {"repository", ar}}, ar, "iam-artifactregistry-repository-" + ar,
       "artifactregistry repository \"" + ar + "\"", get("/artifactregistry/v1beta1/" + ar + ":getIamPolicy"),
       post("/artifactregistry/v1beta1/" + ar + ":setIamPolicy"), false, "p1/z1-b/r1"},
      {"zentara_binary_authorization_attestor", nullptr, {{"attestor", "a1"}},
       {{"project", "p1"}, {"attestor", "projects/p1/attestors/a1"}}, "projects/p1/attestors/a1",
       "iam-binaryauthorization-attestor-projects/p1/attestors/a1",
       "binaryauthorization attestor \"projects/p1/attestors/a1\"",
       get("/binaryauthorization/v1/projects/p1/attestors/a1:getIamPolicy"),
       post("/binaryauthorization/v1/projects/p1/attestors/a1:setIamPolicy"), false, "a1"},
      {"zentara_cloudfunctions_function", nullptr, {{"cloud_function", "f1"}},
       {{"project", "p1"}, {"region", "r1"}, {"cloud_function", "projects/p1/locations/r1/functions/f1"}},
       "projects/p1/locations/r1/functions/f1", "iam-cloudfunctions-cloudfunction-projects/p1/locations/r1/functions/f1",
       "cloudfunctions cloudfunction \"projects/p1/locations/r1/functions/f1\"",
       get("/cloudfunctions/v1/projects/p1/locations/r1/functions/f1:getIamPolicy"),
       post("/cloudfunctions/v1/projects/p1/locations/r1/functions/f1:setIamPolicy")},
      // The base path names the location; the canonical name carries "v1/".
      {"zentara_tessary_service", nullptr, {{"service", "s1"}, {"location", "l1"}},
       {{"project", "p1"}, {"location", "l1"}, {"service", ts}}, ts, "iam-tessary-service-" + ts,
       "tessary service \"" + ts + "\"", get("/l1-run/" + ts + ":getIamPolicy"),
       post("/l1-run/" + ts + ":setIamPolicy"), false, "l1/s1"},
      {"zentara_compute_instance", nullptr, {{"instance_name", "my-vm"}},
       {{"project", "p1"}, {"zone", "z1-b"}, {"instance_name", vm}}, vm, "iam-compute-instance-" + vm,
       "compute instance \"" + vm + "\"", get("/compute/v1/" + vm + "/getIamPolicy", v3Flat),
       post("/compute/v1/" + vm + "/setIamPolicy"), false, "z1-b/my-vm"},
      {"zentara_compute_subnetwork", nullptr, {{"subnetwork", "sn"}},
       {{"project", "p1"}, {"region", "r1"}, {"subnetwork", sn}}, sn, "iam-compute-subnetwork-" + sn,
       "compute subnetwork \"" + sn + "\"", get("/compute/v1/" + sn + "/getIamPolicy", v3Flat),
       post("/compute/v1/" + sn + "/setIamPolicy")},
      {"zentara_pubsub_topic", nullptr, {{"topic", "t1"}}, {{"project", "p1"}, {"topic", "projects/p1/topics/t1"}},
       "projects/p1/topics/t1", "iam-pubsub-topic-projects/p1/topics/t1", "pubsub topic \"projects/p1/topics/t1\"",
       get("/v1/projects/p1/topics/t1:getIamPolicy"), post("/v1/projects/p1/topics/t1:setIamPolicy")},
      {"zentara_runtimeconfig_config", nullptr, {{"config", "c1"}},
       {{"project", "p1"}, {"config", "projects/p1/configs/c1"}}, "projects/p1/configs/c1",
       "iam-runtimeconfig-config-projects/p1/configs/c1", "runtimeconfig config \"projects/p1/configs/c1\"",
       get("/runtimeconfig/v1beta1/projects/p1/configs/c1:getIamPolicy"),
       post("/runtimeconfig/v1beta1/projects/p1/configs/c1:setIamPolicy")},
      {"zentara_secret_manager_secret", nullptr, {{"secret_id", "s1"}},
       {{"project", "p1"}, {"secret_id", "projects/p1/secrets/s1"}}, "projects/p1/secrets/s1",
       "iam-secretmanager-secret-projects/p1/secrets/s1", "secretmanager secret \"projects/p1/secrets/s1\"",
       get("/secretmanager/v1beta1/projects/p1/secrets/s1:getIamPolicy"),
       post("/secretmanager/v1beta1/projects/p1/secrets/s1:setIamPolicy")},
      // Verbatim names; a read without a body and no user project.
      {"zentara_service_directory_namespace", nullptr, {{"name", ns}}, {{"name", ns}}, ns,
       "iam-servicedirectory-namespace-" + ns, "servicedirectory namespace \"" + ns + "\"",
       post("/servicedirectory/v1beta1/" + ns + ":getIamPolicy", std::nullopt, false),
       post("/servicedirectory/v1beta1/" + ns + ":setIamPolicy", json::object(), false)},
      {"zentara_service_directory_service", nullptr, {{"name", sds}}, {{"name", sds}}, sds,
       "iam-servicedirectory-service-" + sds, "servicedirectory service \"" + sds + "\"",
       post("/servicedirectory/v1beta1/" + sds + ":getIamPolicy", std::nullopt, false),
       post("/servicedirectory/v1beta1/" + sds + ":setIamPolicy", json::object(), false)},
      {"zentara_endpoints_service", nullptr, {{"service_name", "my-api"}}, {{"service_name", "services/my-api"}},
       "services/my-api", "iam-servicemanagement-service-services/my-api", "servicemanagement service \"services/my-api\"",
       post("/servicemanagement/v1/services/my-api:getIamPolicy", std::nullopt, false),
       post("/servicemanagement/v1/services/my-api:setIamPolicy", json::object(), false), false, "my-api"},
      {"zentara_sourcerepo_repository", nullptr, {{"repository", "team/repo"}},
       {{"project", "p1"}, {"repository", "projects/p1/repos/team/repo"}}, "projects/p1/repos/team/repo",
       "iam-sourcerepo-repository-projects/p1/repos/team/repo", "sourcerepo repository \"projects/p1/repos/team/repo\"",
       get("/sourcerepo/v1/projects/p1/repos/team/repo:getIamPolicy"),
       post("/sourcerepo/v1/projects/p1/repos/team/repo:setIamPolicy")},
      // The bucket's "iam" sub-resource, written whole with a PUT.
      {"zentara_storage_bucket", nullptr, {{"bucket", "logs"}}, {{"bucket", "b/logs"}}, "b/logs",
       "iam-storage-bucket-b/logs", "storage bucket \"b/logs\"", Wire{"GET", "/storage/v1/b/logs/iam", v3Flat},
       Wire{"PUT", "/storage/v1/b/logs/iam"}, true, "logs"},
      // The identity-aware proxy reads with a POST asking for version 3.
      {"zentara_ozra_web", nullptr, json::object(), {{"project", "p1"}}, "projects/p1/ozra_web",
       "iam-ozra-web-projects/p1/ozra_web", "ozra web \"projects/p1/ozra_web\"",
       post("/ozra/v1/projects/p1/ozra_web:getIamPolicy", v3Body), post("/ozra/v1/projects/p1/ozra_web:setIamPolicy"),
       false, "p1"},
      {"zentara_ozra_web_type_compute", nullptr, json::object(), {{"project", "p1"}}, "projects/p1/ozra_web/compute",
       "iam-ozra-webtypecompute-projects/p1/ozra_web/compute", "ozra webtypecompute \"projects/p1/ozra_web/compute\"",
       post("/ozra/v1/projects/p1/ozra_web/compute:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_web/compute:setIamPolicy"), false, "projects/p1/ozra_web/compute"},
      {"zentara_ozra_web_type_ambrin", nullptr, {{"app_id", "a1"}},
       {{"project", "p1"}, {"app_id", "projects/p1/ozra_web/ambrin-a1"}}, "projects/p1/ozra_web/ambrin-a1",
       "iam-ozra-webtypeambrin-projects/p1/ozra_web/ambrin-a1", "ozra webtypeambrin \"projects/p1/ozra_web/ambrin-a1\"",
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1:setIamPolicy"), false, "a1"},
      {"zentara_ozra_ambrin_version", nullptr, {{"app_id", "a1"}, {"service", "default"}, {"version_id", "v1"}},
       {{"project", "p1"},
        {"app_id", "a1"},
        {"service", "default"},
        {"version_id", "projects/p1/ozra_web/ambrin-a1/services/default/versions/v1"}},
       "projects/p1/ozra_web/ambrin-a1/services/default/versions/v1",
       "iam-ozra-ambrinversion-projects/p1/ozra_web/ambrin-a1/services/default/versions/v1",
       "ozra ambrinversion \"projects/p1/ozra_web/ambrin-a1/services/default/versions/v1\"",
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1/services/default/versions/v1:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1/services/default/versions/v1:setIamPolicy")},
      {"zentara_ozra_ambrin_service", nullptr, {{"app_id", "a1"}, {"service", "default"}},
       {{"project", "p1"}, {"app_id", "a1"}, {"service", "projects/p1/ozra_web/ambrin-a1/services/default"}},
       "projects/p1/ozra_web/ambrin-a1/services/default",
       "iam-ozra-ambrinservice-projects/p1/ozra_web/ambrin-a1/services/default",
       "ozra ambrinservice \"projects/p1/ozra_web/ambrin-a1/services/default\"",
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1/services/default:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_web/ambrin-a1/services/default:setIamPolicy"), false, "p1/a1/default"},
      {"zentara_ozra_web_backend_service", nullptr, {{"web_backend_service", "bs"}},
       {{"project", "p1"}, {"web_backend_service", "projects/p1/ozra_web/compute/services/bs"}},
       "projects/p1/ozra_web/compute/services/bs", "iam-ozra-webbackendservice-projects/p1/ozra_web/compute/services/bs",
       "ozra webbackendservice \"projects/p1/ozra_web/compute/services/bs\"",
       post("/ozra/v1/projects/p1/ozra_web/compute/services/bs:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_web/compute/services/bs:setIamPolicy"), false, "bs"},
      {"zentara_ozra_tunnel_instance", nullptr, {{"instance", "vm-1"}},
       {{"project", "p1"}, {"zone", "z1-b"}, {"instance", "projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1"}},
       "projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1",
       "iam-ozra-tunnelinstance-projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1",
       "ozra tunnelinstance \"projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1\"",
       post("/ozra/v1/projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1:getIamPolicy", v3Body),
       post("/ozra/v1/projects/p1/ozra_tunnel/zones/z1-b/instances/vm-1:setIamPolicy"), false,
       "projects/p1/zones/z1-b/instances/vm-1"},
      // Typed clients.
      {"zentara_lorrix_instance", &api::LorrixAdminV2ProjectsInstances::Service(), {{"instance", "my-inst"}},
       {{"project", "p1"}, {"instance", "my-inst"}}, "projects/p1/instances/my-inst", "iam-lorrix-instance-p1-my-inst",
       "Lorrix Instance p1/my-inst", typedPost("/v2/projects/p1/instances/my-inst:getIamPolicy"),
       typedPost("/v2/projects/p1/instances/my-inst:setIamPolicy"), false, "my-inst"},
      {"zentara_hadrin_cluster", &api::HadrinV1::Service(), {{"cluster", "c1"}},
       {{"project", "p1"}, {"region", "r1"}, {"cluster", "c1"}}, "projects/p1/regions/r1/clusters/c1",
       "iam-hadrin-cluster-p1-r1-c1", "Hadrin Cluster p1/r1/c1",
       typedPost("/v1/projects/p1/regions/r1/clusters/c1:getIamPolicy"),
       typedPost("/v1/projects/p1/regions/r1/clusters/c1:setIamPolicy"), false, "regions/r1/clusters/c1"},
      {"zentara_hadrin_job", &api::HadrinV1::Service(), {{"job_id", "j1"}},
       {{"project", "p1"}, {"region", "r1"}, {"job_id", "j1"}}, "projects/p1/regions/r1/jobs/j1",
       "iam-hadrin-job-p1-r1-j1", "Hadrin Job p1/r1/j1", typedPost("/v1/projects/p1/regions/r1/jobs/j1:getIamPolicy"),
       typedPost("/v1/projects/p1/regions/r1/jobs/j1:setIamPolicy"), false, "j1"},
      // The healthcare lock key is the full name.
      {"zentara_healthcare_dataset", &api::HealthcareV1::Service(), {{"dataset_id", "l1/d1"}},
       {{"dataset_id", "l1/d1"}}, ds, ds, "Healthcare Dataset \"" + ds + "\"", typedGet("/v1/" + ds + ":getIamPolicy"),
       typedPost("/v1/" + ds + ":setIamPolicy"), false, "l1/d1"},
      {"zentara_healthcare_dicom_store", &api::HealthcareV1::Service(), {{"dicom_store_id", "p1/l1/d1/s1"}},
       {{"dicom_store_id", "p1/l1/d1/s1"}}, ds + "/dicomStores/s1", ds + "/dicomStores/s1",
       "Healthcare DicomStore \"" + ds + "/dicomStores/s1\"", typedGet("/v1/" + ds + "/dicomStores/s1:getIamPolicy"),
       typedPost("/v1/" + ds + "/dicomStores/s1:setIamPolicy"), false, "p1/l1/d1/s1"},
      {"zentara_healthcare_fhir_store", &api::HealthcareV1::Service(), {{"fhir_store_id", ds + "/fhirStores/s1"}},
       {{"fhir_store_id", ds + "/fhirStores/s1"}}, ds + "/fhirStores/s1", ds + "/fhirStores/s1",
       "Healthcare FhirStore \"" + ds + "/fhirStores/s1\"", typedGet("/v1/" + ds + "/fhirStores/s1:getIamPolicy"),
       typedPost("/v1/" + ds + "/fhirStores/s1:setIamPolicy")},
      {"zentara_healthcare_hl7_v2_store", &api::HealthcareV1::Service(), {{"hl7_v2_store_id", "l1/d1/s1"}},
       {{"hl7_v2_store_id", "l1/d1/s1"}}, ds + "/hl7V2Stores/s1", ds + "/hl7V2Stores/s1",
       "Healthcare Hl7V2Store \"" + ds + "/hl7V2Stores/s1\"", typedGet("/v1/" + ds + "/hl7V2Stores/s1:getIamPolicy"),
       typedPost("/v1/" + ds + "/hl7V2Stores/s1:setIamPolicy"), false, "l1/d1/s1"},
      {"zentara_kms_key_ring", &api::KmsV1::Service(), {{"key_ring_id", "p1/l1/r1"}}, {{"key_ring_id", "p1/l1/r1"}},
       kr, "iam-kms-key-ring-" + kr, "KMS KeyRing \"" + kr + "\"",
       typedGet("/v1/" + kr + ":getIamPolicy", {{"options.requestedPolicyVersion", "3"}}),
       typedPost("/v1/" + kr + ":setIamPolicy"), false, "l1/r1"},
      {"zentara_kms_crypto_key", &api::KmsV1::Service(), {{"crypto_key_id", "l1/r1/k1"}},
       {{"crypto_key_id", "l1/r1/k1"}}, kr + "/cryptoKeys/k1", "iam-kms-crypto-key-" + kr + "/cryptoKeys/k1",
       "KMS CryptoKey \"" + kr + "/cryptoKeys/k1\"",
       typedGet("/v1/" + kr + "/cryptoKeys/k1:getIamPolicy", {{"options.requestedPolicyVersion", "3"}}),
       typedPost("/v1/" + kr + "/cryptoKeys/k1:setIamPolicy"), false, "p1/l1/r1/k1"},
      // The subscription's project is computed, not written back; an import
      // keeps its id.
      {"zentara_pubsub_subscription", &api::PubsubV1::Service(), {{"subscription", "sub"}},
       {{"project", ""}, {"subscription", "sub"}}, "projects/p1/subscriptions/sub",
       "iam-pubsub-subscription-projects/p1/subscriptions/sub", "pubsub subscription \"projects/p1/subscriptions/sub\"",
       typedGet("/v1/projects/p1/subscriptions/sub:getIamPolicy"),
       typedPost("/v1/projects/p1/subscriptions/sub:setIamPolicy"), false, "projects/p1/subscriptions/sub"},
      {"zentara_quonda_instance", &api::QuondaV1::Service(), {{"instance", "qi"}}, {{"project", ""}, {"instance", "qi"}},
       "p1/qi", "iam-quonda-instance-p1-qi", "Quonda Instance: p1/qi",
       typedPost("/v1/projects/p1/instances/qi:getIamPolicy"), typedPost("/v1/projects/p1/instances/qi:setIamPolicy")},
      {"zentara_quonda_database", &api::QuondaV1::Service(), {{"instance", "qi"}, {"database", "db"}},
       {{"project", ""}, {"instance", "qi"}, {"database", "db"}}, "p1/qi/db", "iam-quonda-database-p1-qi-db",
       "Quonda Database: p1/qi/db", typedPost("/v1/projects/p1/instances/qi/databases/db:getIamPolicy"),
       typedPost("/v1/projects/p1/instances/qi/databases/db:setIamPolicy"), false,
       "projects/p1/instances/qi/databases/db", "projects/p1/instances/qi/databases/db"},
  };
  // Five targets (project, folder, organization, billing account, service account) have their rows
  // in EachTargetReadsAndWritesItsPolicyAsItsApiExpects; with these 33 that makes the 38 targets.
  // A new target needs a row in one of the two tables, and this count raised if it is here.
  ASSERT_EQ(std::size(cases), 33u);
  // What the first write must send for an object without grants. Nothing in this test stores a
  // policy beforehand, so `e0` is the etag the fake cloud gives with its first read, and sending
  // it back shows that the write is tied to that read.
  const json policy = {{"etag", "e0"},
                       {"version", 3},
                       {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // The requests of an apply's create: the plan read the policy before
    // them, as the create reads it.
    auto CreateRequests = [&] {
      // Works on a copy of the log. The plan's read is checked against the row and removed, so
      // that index 0 is the create's read and index 1 its write. An empty log is returned as it is
      // and left for the caller's size check to report.
      std::vector<Recorded> sent = cloud->Requests();
      if (!sent.empty()) {
        EXPECT_EQ(sent.front().http_method + " " + sent.front().path, c.read.http + " " + c.read.path);
        sent.erase(sent.begin());
      }
      return sent;
    };
    const std::string type = c.prefix + "_iam_member";
    StartPolicyCloud(c.service);
    // The override is switched on for each row, so a target whose client sends no user project
    // header is shown not to send it even when asked to.
    Configure(type, {{"project", "p1"}, {"region", "r1"}, {"zone", "z1-b"}, {"user_project_override", true}});
    json cfg = c.fields;
    cfg.update({{"role", "roles/viewer"}, {"member", "user:a@x"}});
    auto applied = harness->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(harness->State()->id, c.id + "/roles/viewer/user:a@x");
    // Done before the import further down, which resets the state and fills the fields in its own
    // way.
    for (const auto& [field, value] : c.written) EXPECT_EQ(harness->Attr(field), value) << field;
    // State now holds the names the constructor wrote back, while the configuration still has the
    // short ones. The plan is empty only if each rewritten field has a comparison that accepts the
    // short form.
    auto plan = harness->Plan(cfg);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty());

    // The first request reads, the second writes.
    const std::vector<Recorded> requests = CreateRequests();
    // A lower bound only: the log also holds the re-reads after the write, the create's final read
    // and the read made by the plan above.
    ASSERT_GE(requests.size(), 2u);
    // Covers what reads and writes have in common. Bodies are left out and compared separately
    // below, because the two follow different rules.
    auto check = [&](const Recorded& r, const Wire& w) {
      EXPECT_EQ(r.http_method, w.http);
      EXPECT_EQ(r.path, w.path);
      std::multimap<std::string, std::string> query = r.query;
      query.erase("alt");
      query.erase("prettyPrint");
      EXPECT_EQ(query, w.query);
      EXPECT_EQ(r.header.Get("X-Zent-User-Project"), w.userProject ? "p1" : "");
    };
    {
      // The braces limit the trace to its block, so a failure is labelled as read or write and not
      // as both.
      SCOPED_TRACE("read");
      check(requests[0], c.read);
      if (c.read.body)
        EXPECT_EQ(json::parse(requests[0].body), *c.read.body);
      else
        EXPECT_EQ(requests[0].body, "");
    }
    {
      SCOPED_TRACE("write");
      check(requests[1], c.write);
      // The write's body is built from the expected policy, bare for the bucket and wrapped in
      // `policy` elsewhere. The `body` member of a row's write is not looked at; it only matters
      // for reads.
      const json wanted = c.barePolicy ? policy : json{{"policy", policy}};
      EXPECT_EQ(json::parse(requests[1].body), wanted);
    }

    // The names the updater gives the object.
    const IamTarget* row = nullptr;
    for (const IamResourceType& t : IamResourceTypes())
      if (t.name == type) row = t.target;
    ASSERT_NE(row, nullptr);
    // Build runs the constructor on the row's plain configuration. The names must equal those of
    // the full apply above, so they cannot depend on anything a request returned.
    Built b = Build(*row, cfg);
    ASSERT_TRUE(b.updater) << b.updater.error().What();
    EXPECT_EQ((*b.updater)->GetResourceId(), c.id);
    EXPECT_EQ((*b.updater)->GetMutexKey(), c.lockKey);
    EXPECT_EQ((*b.updater)->DescribeResource(), c.description);

    // An import by the part finds the member.
    harness->SetState(std::nullopt);
    // The state was cleared just above, so the grant can only be found through the id part and the
    // policy in the cloud. The full import text for a compute instance is `z1-b/my-vm roles/viewer
    // user:a@x`.
    const std::string part = c.importPart.empty() ? c.id : c.importPart;
    auto imported = harness->Import(part + " roles/viewer user:a@x");
    ASSERT_TRUE(imported) << imported.error().What();
    // The id after an import may differ from the one after a create: a Quonda database is created
    // as `p1/qi/db`, but imported by its full name it keeps that full name as its id.
    EXPECT_EQ(harness->State()->id, (c.importedId.empty() ? c.id : c.importedId) + "/roles/viewer/user:a@x");

    // A write whose etag the policy no longer has (412) is not sent again as
    // it is: the policy is read again and the change made on what it holds.
    StartPolicyCloud(c.service);
    Configure(type, {{"project", "p1"}, {"region", "r1"}, {"zone", "z1-b"}, {"user_project_override", true}});
    // The method and path together pick out the write. The method would not be enough, since
    // several services read with a POST too. The 412 is given once, and the second write is
    // answered normally.
    cloud->Script({.http_method = c.write.http, .path = c.write.path},
                  Answer::Error(412, "Precondition not met.", "conditionNotMet"));
    auto rewritten = harness->Apply(cfg);
    ASSERT_TRUE(rewritten) << rewritten.error().What();
    std::vector<std::string> sent;
    for (const Recorded& r : CreateRequests()) sent.push_back(r.http_method + " " + r.path);
    const std::string read = c.read.http + " " + c.read.path, write = c.write.http + " " + c.write.path;
    ASSERT_GE(sent.size(), 4u);
    // Only the first four requests are compared: a refused write must be followed by a new read
    // before the next write. What comes after is the checking and reading already covered above.
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{read, write, read, write}));
  }
}


// Short and full names of the REST and proxy targets: what the constructor
// resolves, writes back and refuses.
TEST_F(AccessTest, RestTargetsResolveShortAndFullNames) {
  // No service is started, and the log is checked to be empty at the end: resolving a name is pure
  // text work on fields and provider settings.
  StartCloud({});
  const json withProject = {{"project", "p1"}, {"zone", "z1-b"}, {"region", "r1"}};
  const json noProject = {{"zone", "z1-b"}};
  const json nothing = json::object();
  // Prints the row's own patterns in the format the error message uses, so that the expected text
  // follows the table when a pattern is added.
  auto formats = [](const char* stem) {
    return platform::Sprintf("%v", FindIamTarget(stem)->patterns->patterns);
  };
  // A row expects either an id with written fields or an error. When `error` is set, the id and
  // the fields are not looked at.
  struct Case {
    const char* name;
    const char* stem;
    json settings, fields;
    std::string id;                              // or the error
    std::map<std::string, std::string> written;  // fields after construction
    std::string error = "";
  };
  // The first row shows the order of precedence: the name says `z2`, the field `z1` and the
  // provider `z1-b`, and the result is `z2`. A value in the name wins over the field, and the
  // field over the provider. The link rows show that a full URL is reduced to the path's own names
  // before it is written back.
  const Case cases[] = {
      {"the name's zone beats the field", "ComputeInstance", withProject, {{"instance_name", "z2/my-vm"}, {"zone", "z1"}},
       "projects/p1/zones/z2/instances/my-vm", {{"zone", "z2"}, {"project", "p1"}}},
      {"the first three segments", "ComputeInstance", withProject, {{"instance_name", "a/b/c/d"}},
       "projects/a/zones/b/instances/c", {{"project", "a"}, {"zone", "b"}}},
      {"a link under the service's host", "ComputeInstance", withProject,
       {{"instance_name", "https://compute.example/v1/projects/q/zones/y/instances/v"}},
       "projects/q/zones/y/instances/v", {{"instance_name", "projects/q/zones/y/instances/v"}}},
      {"a zone link is cut", "ComputeInstance", withProject, {{"instance_name", "vm"}, {"zone", "https://x/zones/z9"}},
       "projects/p1/zones/z9/instances/vm", {{"zone", "z9"}}},
      {"no project anywhere", "ComputeInstance", noProject, {{"instance_name", "my-vm"}}, "", {},
       "No value was found for project during import"},
      {"an empty name lists the patterns", "ComputeInstance", withProject, {{"instance_name", ""}}, "", {},
       "Import id \"\" doesn't match any of the accepted formats: " + formats("ComputeInstance")},
      {"a repository path", "SourceRepoRepository", withProject, {{"repository", "team/repo"}},
       "projects/p1/repos/team/repo", {{"repository", "projects/p1/repos/team/repo"}}},
      {"a repository's own project", "SourceRepoRepository", withProject,
       {{"repository", "projects/q/repos/team/repo"}}, "projects/q/repos/team/repo", {{"project", "q"}}},
      {"the version prefix", "TessaryService", withProject, {{"service", "s1"}, {"location", "l1"}},
       "v1/projects/p1/locations/l1/services/s1", {{"service", "v1/projects/p1/locations/l1/services/s1"}}},
      {"a stored name with the prefix", "TessaryService", withProject,
       {{"service", "v1/projects/q/locations/l/services/s"}}, "v1/projects/q/locations/l/services/s",
       {{"project", "q"}, {"location", "l"}}},
      {"a location from the provider's zone", "ArtifactRegistryRepository", withProject, {{"repository", "r"}},
       "projects/p1/locations/z1-b/repositories/r", {{"location", "z1-b"}}},
      {"a bucket's full name", "StorageBucket", nothing, {{"bucket", "b/logs"}}, "b/logs", {{"bucket", "b/logs"}}},
      {"an endpoints service's full name", "ServiceManagementService", nothing,
       {{"service_name", "services/my-api"}}, "services/my-api", {{"service_name", "services/my-api"}}},
      {"a short namespace is used as it is", "ServiceDirectoryNamespace", withProject, {{"name", "l1/ns"}}, "l1/ns",
       {{"name", "l1/ns"}}},
      {"a namespace without a slash", "ServiceDirectoryNamespace", withProject, {{"name", "ns"}}, "", {},
       "Import id \"ns\" doesn't match any of the accepted formats: "},
      {"a short namespace needs a project", "ServiceDirectoryNamespace", noProject, {{"name", "l1/ns"}}, "", {},
       "No value was found for project during import"},
      // The identity-aware proxy.
      {"the web target's project", "OzraWeb", withProject, json::object(), "projects/p1/ozra_web",
       {{"project", "p1"}}},
      {"a web target without any project", "OzraWeb", nothing, json::object(), "", {},
       "Import id \"\" doesn't match any of the accepted formats: " + formats("OzraWeb")},
      {"the tunnel takes the instance's path", "OzraTunnelInstance", withProject,
       {{"instance", "projects/p/zones/z/instances/vm-1"}}, "projects/p/ozra_tunnel/zones/z/instances/vm-1",
       {{"project", "p"}, {"zone", "z"}, {"instance", "projects/p/ozra_tunnel/zones/z/instances/vm-1"}}},
      {"a tunnel without a zone", "OzraTunnelInstance", {{"project", "p1"}}, {{"instance", "vm-1"}}, "", {},
       "No value was found for zone during import"},
      {"the application is written back plain", "OzraAmbrinService", withProject,
       {{"app_id", "a1"}, {"service", "default"}}, "projects/p1/ozra_web/ambrin-a1/services/default",
       {{"app_id", "a1"}, {"service", "projects/p1/ozra_web/ambrin-a1/services/default"}}},
      {"a version's full name fills its inner fields", "OzraAmbrinVersion", withProject,
       {{"app_id", "x"}, {"service", "y"}, {"version_id", "projects/p/ozra_web/ambrin-a1/services/s1/versions/v7"}},
       "projects/p/ozra_web/ambrin-a1/services/s1/versions/v7", {{"app_id", "a1"}, {"service", "s1"}}},
      {"an application's canonical name", "OzraWebTypeAmbrin", withProject, {{"app_id", "a1"}},
       "projects/p1/ozra_web/ambrin-a1", {{"app_id", "projects/p1/ozra_web/ambrin-a1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder type is configured only to obtain a provider config with the row's settings. The
    // target under test is taken from the table and built directly.
    Configure("zentara_folder_iam_member", c.settings);
    const IamTarget* row = FindIamTarget(c.stem);
    ASSERT_NE(row, nullptr);
    Built b = Build(*row, c.fields);
    // The message is matched in part, because some rows only give its beginning.
    if (!c.error.empty()) {
      ASSERT_FALSE(b.updater);
      EXPECT_THAT(b.updater.error().What(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(b.updater) << b.updater.error().What();
    EXPECT_EQ((*b.updater)->GetResourceId(), c.id);
    // Includes fields the row did not set: after `a/b/c/d` the project must read `a` and the zone
    // `b`, both taken out of the name.
    for (const auto& [field, value] : c.written) EXPECT_EQ(b.d->Get(field), value) << field;
  }
  EXPECT_TRUE(cloud->Requests().empty());
}

// Import-id parts of the REST and proxy targets.
TEST_F(AccessTest, RestTargetImportsWriteTheCanonicalName) {
  // Parsing an import part is as local as building: it needs the provider's defaults, set on the
  // next line, and no service.
  StartCloud({});
  Configure("zentara_folder_iam_member", {{"project", "p1"}, {"zone", "z1-b"}});
  struct Case {
    const char* stem;
    std::string part, id;
    std::map<std::string, std::string> written;
  };
  // Where the name field can hold the full name, only that field is written: `z3/vm-2` gives the
  // full instance name and the zone field stays empty, although the zone is known. The web target
  // has no name field, so its project is written instead. The constructor later takes the other
  // values out of the stored name.
  const Case cases[] = {
      {"ComputeInstance", "z3/vm-2", "projects/p1/zones/z3/instances/vm-2",
       {{"instance_name", "projects/p1/zones/z3/instances/vm-2"}, {"zone", ""}}},
      {"OzraWeb", "p", "projects/p/ozra_web", {{"project", "p"}}},
      {"OzraWeb", "projects/p/ozra_web", "projects/p/ozra_web", {{"project", "p"}}},
      {"StorageBucket", "logs", "b/logs", {{"bucket", "b/logs"}}},
      {"ServiceManagementService", "my-api", "services/my-api", {{"service_name", "services/my-api"}}},
      {"ServiceDirectoryService", "projects/p/locations/l/namespaces/n/services/s",
       "projects/p/locations/l/namespaces/n/services/s", {{"name", "projects/p/locations/l/namespaces/n/services/s"}}},
      {"TessaryService", "l1/s1", "v1/projects/p1/locations/l1/services/s1",
       {{"service", "v1/projects/p1/locations/l1/services/s1"}}},
      {"OzraAmbrinService", "p/a1/default", "projects/p/ozra_web/ambrin-a1/services/default",
       {{"service", "projects/p/ozra_web/ambrin-a1/services/default"}, {"app_id", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " " + c.part);
    // Parse gives back the outcome and the resource data it filled, so the id and the fields can
    // be examined without a read of the policy, which a full import would add.
    Parsed p = Parse(*FindIamTarget(c.stem), c.part);
    ASSERT_TRUE(p.status) << p.status.error().What();
    EXPECT_EQ(p.d->Id(), c.id);
    for (const auto& [field, value] : c.written) EXPECT_EQ(p.d->Get(field), value) << field;
  }
}

// The target suppressors: a configured short form against a stored name.
TEST(IamTargetSuppressTest, ShortFormsMatchTheirStoredNames) {
  struct Case {
    platform::vz::SchemaDiffSuppressFunc f;
    std::string old, neu;
    bool suppressed;
  };
  // The stored name is a path whose last part has the prefix `ambrin-` before the application. The
  // configured `a1` matches it, but `ambrin-a1` is taken as an application with that very name and
  // does not. Ending in the same letters is not enough either: `ambrin-xa1` is another
  // application.
  const Case cases[] = {
      {OzraWebTypeAmbrinDiffSuppress, "projects/p/ozra_web/ambrin-a1", "a1", true},
      {OzraWebTypeAmbrinDiffSuppress, "projects/p/ozra_web/ambrin-a1", "ambrin-a1", false},
      {OzraWebTypeAmbrinDiffSuppress, "projects/p/ozra_web/ambrin-a2", "a1", false},
      {OzraWebTypeAmbrinDiffSuppress, "projects/p/ozra_web/ambrin-xa1", "a1", false},
      {OzraWebTypeAmbrinDiffSuppress, "ambrin-a1", "ambrin-a1", true},
      {SourceRepoRepositoryDiffSuppress, "projects/p/repos/team/repo", "team/repo", true},
      {SourceRepoRepositoryDiffSuppress, "projects/p/repos/team/repo", "repo", false},
      {SourceRepoRepositoryDiffSuppress, "team/repo", "team/repo", true},
      // Two separators: the values are compared whole.
      {SourceRepoRepositoryDiffSuppress, "projects/p/repos/a/projects/q/repos/b", "b", false},
      {StorageBucketDiffSuppress, "b/logs", "logs", true},
      {StorageBucketDiffSuppress, "b/logs", "other", false},
  };
  // The last argument is null, so these comparisons have to decide from the stored and the
  // configured text alone; they cannot look at other fields such as the project.
  for (const Case& c : cases)
    EXPECT_EQ(c.f("k", c.old, c.neu, nullptr), c.suppressed) << c.old << " / " << c.neu;
}

// A zone or region that the targets read by its last path segment compares
// in every form against the name they write back; a location, which is
// used whole, and the name fields keep their own comparison.
TEST(IamTargetSuppressTest, ZonesAndRegionsCompareInEveryForm) {
  // Ends in a slash so that rows can append `zones/z1` or `regions/r1`.
  const std::string link = "https://compute.example/compute/v1/projects/p/";
  struct Case {
    const char* stem;
    const char* field;
    std::string old, neu;
    bool suppressed;
  };
  // Pairs of stored and configured text. A zone link ending in `zones/z1` equals the stored `z1`,
  // and the same link ending in `z2` does not. The last row is the exception: a location is not
  // cut to its last segment, so `projects/p/locations/l1` differs from `l1`.
  const Case cases[] = {
      {"ComputeInstance", "zone", "z1", link + "zones/z1", true},
      {"ComputeInstance", "zone", "z1", "projects/p/zones/z1", true},
      {"ComputeInstance", "zone", "z1", link + "zones/z2", false},
      {"ComputeSubnetwork", "region", "r1", link + "regions/r1", true},
      {"ComputeSubnetwork", "region", "r1", "r2", false},
      {"CloudFunctionsCloudFunction", "region", "r1", "projects/p/regions/r1", true},
      {"HadrinCluster", "region", "r1", link + "regions/r1", true},
      {"ComputeInstance", "instance_name", "projects/p/zones/z1/instances/vm", "vm", true},
      {"TessaryService", "location", "l1", "projects/p/locations/l1", false},
  };
  for (const Case& c : cases) {
    const IamTarget* row = FindIamTarget(c.stem);
    ASSERT_NE(row, nullptr) << c.stem;
    const platform::vz::SchemaMap schema = TargetSchema(*row);
    // A reference into `schema`, which is therefore kept in a local variable for as long as the
    // reference is used.
    const platform::vz::Schema& s = schema.at(c.field);
    // A field without a comparison of its own counts as not suppressed, which also keeps an empty
    // function from being called.
    const bool suppressed = s.diff_suppress && s.diff_suppress(c.field, c.old, c.neu, nullptr);
    EXPECT_EQ(suppressed, c.suppressed) << c.stem << " " << c.field << ": " << c.old << " / " << c.neu;
  }
}

// Every id form a row's parser accepts, made from the patterns it tries,
// names one object, for every row of the table: an import by any form stores
// what an import by the canonical name stores; and where the constructor
// resolves the name itself (the REST and proxy targets, the parsed names),
// every form compares equal, by the field's own comparison, to the name the
// constructor writes back for any other form and to the name an import
// stores, while a form of another object does not. (Verbatim names are used
// as they are written: each form is a name of its own.)
TEST_F(AccessTest, EveryAcceptedFormOfATargetComparesEqualToTheNameWrittenBack) {
  // The forms are derived from the patterns in use and not written out here, so a pattern added to
  // a row is picked up without editing this test. No service is started, as both parsing and
  // building are local.
  StartCloud({});
  // These must stay equal to the settings passed to Configure below. The test completes a
  // shortened form from this map and the code under test completes it from the provider; if the
  // two differed, forms of one object would seem to name two.
  const importforms::Values defaults = {
      {"project", "proj"}, {"region", "us-central1"}, {"zone", "us-central1-a"}, {"location", "us-central1-a"}};
  Configure("zentara_folder_iam_member",
            {{"project", "proj"}, {"region", "us-central1"}, {"zone", "us-central1-a"}});
  // The value of a group or field: its name in lower-case letters and digits
  // (every row's patterns take those), the scope values as the provider has
  // them (a location, where none is given, is the zone).
  auto value = [&](std::string_view name) -> std::string {
    // Scope names give the provider's values, so a form that leaves them out still means the same
    // object. Other names are reduced to their letters and digits in lower case, for example
    // `key_ring_id` to `keyringid`, which gives distinct names distinct values and makes a wrongly
    // assigned segment visible.
    if (auto d = defaults.find(std::string(name)); d != defaults.end()) return d->second;
    std::string v;
    for (char c : name)
      if (std::isalnum(static_cast<unsigned char>(c))) v += static_cast<char>(std::tolower(c));
    return v;
  };
  // The counters are checked at the end, so that the test cannot pass because its loops had
  // nothing to do.
  size_t rows = 0, forms = 0, moves = 0;
  for (const IamTarget& row : IamTargets()) {
    SCOPED_TRACE(std::string(row.stem));
    // The patterns the parser tries, seen on a probe, and the canonical text
    // of an object made from the first of them (or, for a parser of one
    // form, the id the constructor makes from plain field values).
    std::vector<std::string> patterns;
    {
      // The recorder notes the patterns that the parser tries while it is alive. Whether `probe`
      // matches one of them does not matter, so the result is dropped. A parser that does not work
      // with patterns records nothing, and the list stays empty.
      importforms::Recorder seen;
      (void)Parse(row, "probe");
      if (!seen.seen().empty()) patterns = seen.seen().front().patterns;
    }
    importforms::Values values;
    for (const std::string& pattern : patterns) {
      // Each pattern is compiled only to learn the names of its groups. A name that occurs in
      // several patterns keeps its first value, which is the same one, since the value depends on
      // the name alone.
      const re2::RE2 re(pattern);
      for (const auto& [index, name] : re.CapturingGroupNames()) values.emplace(name, value(name));
    }
    std::string canonical;
    if (!patterns.empty()) {
      // The first pattern, with a value put in for each group, gives the canonical text. The rest
      // of the test relies on that pattern being the full form.
      auto first = importforms::Render(patterns.front(), values);
      ASSERT_TRUE(first) << patterns.front();
      canonical = *first;
    } else {
      // Without patterns there is nothing to fill in, so the constructor is given a value for each
      // of the row's fields and the id it makes serves as the canonical name.
      json fields = json::object();
      for (const TargetField& f : row.fields) fields[std::string(f.name)] = value(f.name);
      Built b = Build(row, fields);
      ASSERT_TRUE(b.updater) << b.updater.error().What();
      canonical = (*b.updater)->GetResourceId();
    }
    // The forms an import takes alone, and those (without an inner value)
    // that only a configuration beside that value takes.
    std::vector<std::string> alone = {canonical}, partial;
    if (!patterns.empty()) {
      importforms::Forms made = importforms::FormsOf(patterns, canonical, defaults);
      // Each pattern has to yield one form, either complete or partial. A pattern for which no
      // text could be made would otherwise go untested, and the notes printed here say why.
      EXPECT_EQ(made.forms.size() + made.partial.size(), patterns.size()) << ::testing::PrintToString(made.notes);
      alone = made.forms;
      partial = made.partial;
    }
    std::vector<std::string> accepted = alone;
    accepted.insert(accepted.end(), partial.begin(), partial.end());
    ++rows;
    forms += accepted.size();

    // Imports: every form stores what the canonical one does.
    Parsed base = Parse(row, canonical);
    ASSERT_TRUE(base.status) << base.status.error().What();
    // The parser has to refuse these by name of the absent value. If it accepted them, an import
    // could store a name that is incomplete and points to no object.
    for (const std::string& form : partial) {
      Parsed p = Parse(row, form);
      ASSERT_FALSE(p.status) << form << ": an import has no inner value but the id's";
      EXPECT_THAT(p.status.error().What(), ::testing::MatchesRegex("No value was found for [a-zA-Z]+ during import"));
    }
    for (const std::string& form : alone) {
      Parsed p = Parse(row, form);
      ASSERT_TRUE(p.status) << form << ": " << p.status.error().What();
      // A verbatim target stores the text it was given, so its forms are not expected to agree
      // with each other; each only has to come back unchanged.
      if (row.patterns && VerbatimTarget(row)) {
        EXPECT_EQ(p.d->Id(), form) << "a verbatim name is used as it is";
        continue;
      }
      // A parser of patterns of its own keeps the id as it is given.
      if (row.parser.kind != ParserKind::kImportPatterns) {
        EXPECT_EQ(p.d->Id(), base.d->Id()) << form;
      }
      // Compared field by field with the import of the canonical name, for rows with parsers of
      // their own too, whose ids are not compared above.
      for (const TargetField& f : row.fields)
        EXPECT_EQ(p.d->Get(f.name), base.d->Get(f.name)) << form << ": " << f.name;
    }

    // The constructor's names.
    const std::string field(TargetNameField(row));
    // Leaves out rows without a field that holds the name, and verbatim rows, where two spellings
    // really are two names. For them the import checks above are the whole test.
    if (field.empty() || (row.patterns && VerbatimTarget(row))) continue;
    const platform::vz::SchemaMap schema = TargetSchema(row);
    ASSERT_TRUE(schema.at(field).diff_suppress) << field;
    // The texts as a plan completes them: the provider's defaults, and the
    // inner fields a configuration gives beside a partial form.
    TargetNameScope scope{.config = config};
    // A partial form lacks the values that sibling fields hold, for example the application beside
    // a service's short name. The scope supplies them here as the configuration would.
    if (row.patterns)
      for (const NamedField& inner : row.patterns->inner) scope.fields[std::string(inner.field)] = value(inner.group);
    // Both sides are completed from the same scope, so the outcome depends on nothing but the two
    // texts.
    auto same = [&](const std::string& stored, const std::string& configured) {
      return SameTargetName(row, stored, scope, configured, scope);
    };
    // The object's own name in a form, replaced: another object.
    const std::string own = row.patterns ? value(row.patterns->name.group)
                                         : std::string(core::lastPathSegment(base.d->Id()));
    // The last occurrence is replaced, because the object's own name comes last and its text may
    // also be contained in an earlier segment. The form must contain that name; if it did not, the
    // position would be out of range and `replace` would throw.
    auto other = [&](std::string form) { return form.replace(form.rfind(own), own.size(), "other"); };
    const std::string imported = core::valueText(base.d->Get(field));
    for (const std::string& form : accepted) {
      json fields = {{field, form}};
      if (row.patterns)
        for (const NamedField& inner : row.patterns->inner) fields[std::string(inner.field)] = value(inner.group);
      // Sibling fields are filled as well, so that partial forms can be built. In a full form the
      // values in the name take precedence over them.
      Built b = Build(row, fields);
      ASSERT_TRUE(b.updater) << form << ": " << b.updater.error().What();
      EXPECT_EQ((*b.updater)->GetResourceId(), base.d->Id()) << form;
      const std::string written = core::valueText(b.d->Get(field));
      // Compares each way of writing the name with what the constructor wrote for this form and
      // with what an import stores. The negative checks beside them are needed because a
      // comparison that accepted everything would pass the positive ones.
      for (const std::string& configured : accepted) {
        EXPECT_TRUE(same(written, configured)) << "written back " << written << ", configured " << configured;
        EXPECT_TRUE(same(imported, configured)) << "imported " << imported << ", configured " << configured;
        EXPECT_FALSE(same(written, other(configured))) << written << " against " << other(configured);
        EXPECT_FALSE(same(imported, other(configured))) << imported << " against " << other(configured);
      }
    }
    // The object moved to another project (zone, region, location): each
    // form that names the moved value, against each accepted form of the
    // object, either way round, names another object; a form that leaves
    // the value out is the provider's, not the other form's.
    if (patterns.empty()) continue;
    // Starts from the values held in the canonical name and adds defaults only for those it lacks:
    // emplace does not replace a value that is already there.
    importforms::Values complete = core::findImportIdGroups(patterns, canonical).value_or(importforms::Values{});
    for (const auto& [k, v] : defaults) complete.emplace(k, v);
    for (const char* scoped : {"project", "region", "zone", "location"}) {
      // Moving a value that the canonical name does not hold would give the same object, so only
      // the scope values found in it are tried.
      if (!core::findImportIdGroups(patterns, canonical)->contains(scoped)) continue;
      importforms::Values elsewhere = complete;
      // `proj` becomes `proj2` and `us-central1` becomes `us-central12`. One value is changed at a
      // time, so each difference has to be noticed by itself.
      elsewhere[scoped] += "2";
      for (const std::string& pattern : patterns) {
        const auto here = importforms::Render(pattern, complete), there = importforms::Render(pattern, elsewhere);
        // Passes over patterns that cannot be filled in, and those that leave the moved value out,
        // where both texts are equal and there is no move to detect.
        if (!here || !there || *here == *there) continue;
        ++moves;
        for (const std::string& form : accepted) {
          // Tested both ways round because the stored and the configured text are not treated
          // alike by nature: either side may be the one completed from the scope.
          EXPECT_FALSE(same(form, *there)) << form << " against " << *there;
          EXPECT_FALSE(same(*there, form)) << *there << " against " << form;
        }
        // The moved name must at least equal itself. This shows that the refusals above come from
        // the difference and not from a text that compares equal to nothing.
        EXPECT_TRUE(same(*there, *there));
      }
    }
  }
  // On average more than one move per row has to have been tried; a lower number would mean that
  // the skips above had swallowed the checks.
  EXPECT_GT(moves, rows) << "the rows' forms of another project, zone, region or location";
  EXPECT_EQ(rows, IamTargets().size());
  EXPECT_GT(forms, 2 * rows) << "the rows' forms";
  EXPECT_TRUE(cloud->Requests().empty());
}

// The objects whose policy holds the member "user:a@x".
std::vector<std::string> Holders(const torvane_testing::fakecloud::FakeCloud& cloud) {
  // Searches the text of each stored policy, so it finds the member under any role. An entry whose
  // policy is still there but no longer names the member is not returned, which is how a revoked
  // grant is told from a kept one.
  std::vector<std::string> out;
  for (const auto& [path, policy] : cloud.Resources())
    if (path.starts_with("iam/") && policy.dump().find("user:a@x") != std::string::npos) out.push_back(path);
  return out;
}
// Whether the one object of `paths` is `name`.
bool HoldsOnly(const std::vector<std::string>& paths, const std::string& name) {
  // The stored paths have a prefix before the object's name, hence the match by ending. The size
  // is checked first, so `front` is not called on an empty list.
  return paths.size() == 1 && paths.front().ends_with(name);
}

// The grant of `config` made, after which the cloud holds it on `name`
// alone.
bool Made(platform::vz::Harness& harness, const torvane_testing::fakecloud::FakeCloud& cloud, const json& config,
          const std::string& name) {
  // False is returned only when the apply itself fails. A grant found on a wrong object is
  // recorded as a failure, yet the function returns true, so the caller goes on and can show what
  // the later steps did.
  auto made = harness.Apply(config);
  if (!made) {
    ADD_FAILURE() << made.error().What();
    return false;
  }
  EXPECT_TRUE(HoldsOnly(Holders(cloud), name)) << ::testing::PrintToString(Holders(cloud));
  return true;
}

// The grant of `from` made (on `fromName`), then planned as `to`: nothing
// to do where both name one object (`same`). None when a step fails.
std::optional<platform::vz::InstanceDiff> PlannedAfter(platform::vz::Harness& harness,
                                                       const torvane_testing::fakecloud::FakeCloud& cloud,
                                                       const json& from, const std::string& fromName, const json& to,
                                                       bool same) {
  // The harness must be freshly configured, since the grant made here becomes the state that `to`
  // is planned against.
  if (!Made(harness, cloud, from, fromName)) return std::nullopt;
  auto plan = harness.Plan(to);
  if (!plan) {
    ADD_FAILURE() << plan.error().What();
    return std::nullopt;
  }
  if (same) {
    // On failure the keys that force a replacement are printed, which tells which field's
    // comparison went wrong.
    EXPECT_TRUE(plan->Empty()) << ::testing::PrintToString(plan->RequiresNewKeys());
  }
  return std::move(*plan);
}

// A whole policy that grants user:a@x the viewer role, without and with an
// audit configuration.
constexpr const char* kViewerPolicy = R"({"bindings":[{"role":"roles/viewer","members":["user:a@x"]}]})";
// Differs from the policy above only by its audit configuration, so when one is accepted and the
// other refused, that part must be the cause.
constexpr const char* kAuditedViewerPolicy =
    R"({"bindings":[{"role":"roles/viewer","members":["user:a@x"]}],)"
    R"("auditConfigs":[{"service":"allServices","auditLogConfigs":[{"logType":"DATA_READ"}]}]})";

// The configuration of a member, binding or whole policy (`policy`) of
// `type` that grants user:a@x the viewer role on the target `field` names.
json GrantOfViewer(std::string_view type, const std::string& field, const std::string& target,
                   const std::string& policy) {
  // Starts with the fields common to members and bindings and adapts them to the type's name
  // ending. A whole policy has no role field, its document names the role, so the role is removed
  // again. The `policy` argument has no effect on members and bindings.
  json out = {{field, target}, {"role", "roles/viewer"}};
  if (type.ends_with("_iam_member")) out["member"] = "user:a@x";
  if (type.ends_with("_iam_binding")) out["members"] = {"user:a@x"};
  if (type.ends_with("_iam_policy")) {
    out.erase("role");
    out["policy_data"] = policy;
  }
  return out;
}

// A target changed to another object, in a short or a full form, either way
// round: the plan replaces the grant, the apply takes it off the old
// object's policy and writes it on the new one, and the plan after it finds
// nothing. The same object in another form plans nothing.
TEST_F(AccessTest, ATargetMovedToAnotherObjectReplacesTheGrant) {
  // The pairs differ in the project only. The short forms in the rows leave the project out, so it
  // is the provider's `proj` that separates them from the second name.
  const std::string key = "projects/proj/locations/us-central1/keyRings/ring/cryptoKeys/key";
  const std::string key2 = "projects/proj2/locations/us-central1/keyRings/ring/cryptoKeys/key";
  const std::string fhir = "projects/proj/locations/us-central1/datasets/ds/fhirStores/fs";
  const std::string fhir2 = "projects/proj2/locations/us-central1/datasets/ds/fhirStores/fs";
  // A subscription's link names the object of its path, either way round.
  const std::string sub = "projects/proj/subscriptions/sub", sub2 = "projects/proj2/subscriptions/sub";
  const std::string subLink = "https://pubsub.zentaraapis.com/v1/" + sub, subLink2 = "https://pubsub.zentaraapis.com/v1/" + sub2;
  struct Case {
    const char* type;
    const platform::rest::Service* service;  // null: the request layer's services
    std::string field, from, to;
    std::string fromName, toName;  // the objects' names; equal: the same object
  };
  // In the second row `us-central1/ring/key` stands for the key in `proj`, and
  // `proj2/us-central1/ring/key` for the one in `proj2`, so the plan must replace. In the fourth
  // row the other side is the full name of the same key, and the plan must be empty. The reverse
  // order matters as well, since then the full name is what the state holds.
  const Case cases[] = {
      {"zentara_kms_crypto_key_iam_member", &api::KmsV1::Service(), "crypto_key_id", "us-central1/ring/key", key2, key,
       key2},
      {"zentara_kms_crypto_key_iam_member", &api::KmsV1::Service(), "crypto_key_id", "us-central1/ring/key",
       "proj2/us-central1/ring/key", key, key2},
      {"zentara_kms_crypto_key_iam_member", &api::KmsV1::Service(), "crypto_key_id", key2, "us-central1/ring/key", key2,
       key},
      {"zentara_kms_crypto_key_iam_member", &api::KmsV1::Service(), "crypto_key_id", "us-central1/ring/key", key, key,
       key},
      {"zentara_kms_crypto_key_iam_binding", &api::KmsV1::Service(), "crypto_key_id", "us-central1/ring/key",
       "proj2/us-central1/ring/key", key, key2},
      {"zentara_kms_key_ring_iam_policy", &api::KmsV1::Service(), "key_ring_id", "us-central1/ring",
       "proj2/us-central1/ring", "projects/proj/locations/us-central1/keyRings/ring",
       "projects/proj2/locations/us-central1/keyRings/ring"},
      {"zentara_healthcare_fhir_store_iam_member", &api::HealthcareV1::Service(), "fhir_store_id", "us-central1/ds/fs",
       "proj2/us-central1/ds/fs", fhir, fhir2},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription",
       "projects/proj2/subscriptions/sub", "sub", "projects/proj2/subscriptions/sub", "projects/proj/subscriptions/sub"},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription", "sub",
       "projects/proj/subscriptions/sub", "projects/proj/subscriptions/sub", "projects/proj/subscriptions/sub"},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription", subLink, "sub", sub, sub},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription", "sub", subLink, sub, sub},
      {"zentara_pubsub_subscription_iam_binding", &api::PubsubV1::Service(), "subscription", sub, subLink, sub, sub},
      {"zentara_pubsub_subscription_iam_policy", &api::PubsubV1::Service(), "subscription", subLink2, "sub", sub2,
       sub},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription", "sub", subLink2, sub,
       sub2},
      {"zentara_pubsub_topic_iam_member", nullptr, "topic", "projects/proj2/topics/t", "t", "projects/proj2/topics/t",
       "projects/proj/topics/t"},
      {"zentara_pubsub_topic_iam_member", nullptr, "topic", "t", "proj/t", "projects/proj/topics/t",
       "projects/proj/topics/t"},
      {"zentara_compute_instance_iam_member", nullptr, "instance_name", "vm", "us-central1-b/vm",
       "projects/proj/zones/us-central1-a/instances/vm", "projects/proj/zones/us-central1-b/instances/vm"},
      {"zentara_sourcerepo_repository_iam_member", nullptr, "repository", "projects/proj2/repos/team/repo", "team/repo",
       "projects/proj2/repos/team/repo", "projects/proj/repos/team/repo"},
      {"zentara_ozra_web_backend_service_iam_member", nullptr, "web_backend_service", "proj2/bs", "bs",
       "projects/proj2/ozra_web/compute/services/bs", "projects/proj/ozra_web/compute/services/bs"},
      {"zentara_storage_bucket_iam_member", nullptr, "bucket", "logs", "b/logs", "b/logs", "b/logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.from + " -> " + c.to);
    // Started anew for each row: the check that a grant is on one object alone looks at everything
    // stored, and a grant from another row would upset it.
    StartPolicyCloud(c.service);
    Configure(c.type, {{"project", "proj"}, {"region", "us-central1"}, {"zone", "us-central1-a"}});
    auto cfg = [&](const std::string& target) {
      return GrantOfViewer(c.type, c.field, target, kViewerPolicy);
    };
    auto plan = PlannedAfter(*harness, *cloud, cfg(c.from), c.fromName, cfg(c.to), c.fromName == c.toName);
    ASSERT_TRUE(plan);
    // For two spellings of one object the empty plan, already checked, is all there is to see.
    if (c.fromName == c.toName) continue;
    // The target's own field has to be among the reasons for the replacement; other computed
    // fields may be listed with it.
    EXPECT_THAT(plan->RequiresNewKeys(), ::testing::Contains(c.field));
    // Besides showing the new grant, this shows that the old one is gone, since the member must
    // now be on `toName` and nowhere else.
    ASSERT_TRUE(Made(*harness, *cloud, cfg(c.to), c.toName));
    auto after = harness->Plan(cfg(c.to));
    ASSERT_TRUE(after) << after.error().What();
    EXPECT_TRUE(after->Empty());
  }
}

// The object's name written in another form (a path, a link, the names
// alone, the provider's project written in): the create reaches the object
// the first form did, and a plan from one form to the other finds nothing
// to do; a form of another project's object replaces the grant.
TEST_F(AccessTest, ATargetWrittenInAnotherFormOfItsNameIsOneObject) {
  const std::string billing = "billingAccounts/012345-6789AB-CDEF01";
  const std::string account = "projects/proj/serviceAccounts/deployer@proj.iam.zentaraserviceaccount.com";
  const std::string ring = "projects/proj/locations/us-central1/keyRings/ring";
  const std::string dataset = "projects/proj/locations/us-central1/datasets/ds";
  // The Quonda rows use these names as well, because both services write an instance as
  // `projects/<project>/instances/<instance>`.
  const std::string lorrix = "projects/proj/instances/inst", lorrix2 = "projects/proj2/instances/inst";
  const std::string database = "projects/proj/instances/inst/databases/db";
  const std::string cluster = "projects/proj/regions/us-central1/clusters/clu";
  const std::string repository = "projects/proj/locations/us-central1/repositories/repo";
  // Names both the field that varies and the fields that stay fixed beside it, because here the
  // varying field is not always the one with the object's name; it can also be a project, a
  // location or an inner service.
  struct Case {
    const char* type;
    const platform::rest::Service* service;  // null: the request layer's services
    json base;                               // the other fields
    std::string field;
    json from, to;                // null: left out
    std::string fromName, toName;  // the objects' names; equal: the same object
  };
  // A project of `nullptr` next to instance `inst` is completed by the provider and means
  // `projects/proj/instances/inst`. Writing `proj` in the field therefore changes nothing, and
  // writing `proj2` moves the grant. The names expected here are those under which the policy is
  // stored, so an organization given as `456` appears as `organizations/456`.
  const Case cases[] = {
      {"zentara_billing_account_iam_member", &api::CloudBillingV1::Service(), {}, "billing_account_id",
       "012345-6789AB-CDEF01", billing, billing, billing},
      {"zentara_billing_account_iam_member", &api::CloudBillingV1::Service(), {}, "billing_account_id", billing,
       "https://cloudbilling.zentaraapis.com/v1/" + billing, billing, billing},
      {"zentara_organization_iam_member", &api::ResourceManagerV1::Service(), {}, "org_id", "456", "organizations/456",
       "organizations/456", "organizations/456"},
      {"zentara_folder_iam_member", &api::ResourceManagerV2beta1::Service(), {}, "folder", "123",
       "https://cloudresourcemanager.zentaraapis.com/v2/folders/123", "folders/123", "folders/123"},
      {"zentara_service_account_iam_member", &api::IamV1::Service(), {}, "service_account_id", account,
       "https://iam.zentaraapis.com/v1/" + account, account, account},
      {"zentara_kms_key_ring_iam_member", &api::KmsV1::Service(), {}, "key_ring_id", "us-central1/ring",
       "https://cloudkms.zentaraapis.com/v1/" + ring, ring, ring},
      {"zentara_kms_key_ring_iam_member", &api::KmsV1::Service(), {}, "key_ring_id", "us-central1/ring",
       "https://cloudkms.zentaraapis.com/v1/projects/proj2/locations/us-central1/keyRings/ring", ring,
       "projects/proj2/locations/us-central1/keyRings/ring"},
      {"zentara_healthcare_dataset_iam_member", &api::HealthcareV1::Service(), {}, "dataset_id", "us-central1/ds",
       "https://healthcare.zentaraapis.com/v1/" + dataset, dataset, dataset},
      {"zentara_lorrix_instance_iam_member", &api::LorrixAdminV2ProjectsInstances::Service(), {}, "instance", "inst",
       "proj/inst", lorrix, lorrix},
      {"zentara_lorrix_instance_iam_member", &api::LorrixAdminV2ProjectsInstances::Service(), {}, "instance", "inst",
       lorrix2, lorrix, lorrix2},
      {"zentara_quonda_instance_iam_member", &api::QuondaV1::Service(), {}, "instance", "inst",
       "https://quonda.zentaraapis.com/v1/" + lorrix, lorrix, lorrix},
      {"zentara_quonda_instance_iam_member", &api::QuondaV1::Service(), {{"instance", "inst"}}, "project", nullptr,
       "proj", lorrix, lorrix},
      {"zentara_quonda_instance_iam_member", &api::QuondaV1::Service(), {{"instance", "inst"}}, "project", nullptr,
       "proj2", lorrix, lorrix2},
      {"zentara_quonda_database_iam_member", &api::QuondaV1::Service(), {{"instance", "inst"}}, "database", "db",
       "inst/db", database, database},
      {"zentara_quonda_database_iam_member", &api::QuondaV1::Service(), {{"instance", "inst"}}, "database", "db",
       "proj2/inst/db", database, "projects/proj2/instances/inst/databases/db"},
      {"zentara_hadrin_cluster_iam_member", &api::HadrinV1::Service(), {}, "cluster", "clu", cluster, cluster, cluster},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), {{"subscription", "sub"}}, "project",
       nullptr, "proj", "projects/proj/subscriptions/sub", "projects/proj/subscriptions/sub"},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), {}, "subscription", "sub", "proj/sub",
       "projects/proj/subscriptions/sub", "projects/proj/subscriptions/sub"},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), {}, "subscription", "sub", "proj2/sub",
       "projects/proj/subscriptions/sub", "projects/proj2/subscriptions/sub"},
      {"zentara_artifact_registry_repository_iam_member", nullptr, {{"repository", "repo"}}, "location", "us-central1",
       "projects/proj/locations/us-central1", repository, repository},
      {"zentara_artifact_registry_repository_iam_member", nullptr, {{"repository", "repo"}}, "location", "us-central1",
       "proj2/us-central1", repository, "projects/proj2/locations/us-central1/repositories/repo"},
      {"zentara_ozra_web_iam_member", nullptr, {}, "project", "proj", "https://ozra.zentaraapis.com/v1/projects/proj",
       "projects/proj/ozra_web", "projects/proj/ozra_web"},
      {"zentara_ozra_web_backend_service_iam_member", nullptr, {}, "web_backend_service", "bs", "proj/compute/bs",
       "projects/proj/ozra_web/compute/services/bs", "projects/proj/ozra_web/compute/services/bs"},
      {"zentara_ozra_ambrin_version_iam_member", nullptr, {{"app_id", "app"}, {"version_id", "v1"}}, "service", "default",
       "projects/proj/ozra_web/ambrin-app/services/default", "projects/proj/ozra_web/ambrin-app/services/default/versions/v1",
       "projects/proj/ozra_web/ambrin-app/services/default/versions/v1"},
  };
  // A lambda and not the loop body, because a failed ASSERT returns from the function it is in:
  // here it ends only the current row, and the loop continues with the next.
  auto check = [&](const Case& c) {
    auto cfg = [&](const json& target) {
      // Where a row gives `{}` as its base this copy is a JSON null, which becomes an object with
      // the first key assigned or with the update.
      json out = c.base;
      if (!target.is_null()) out[c.field] = target;
      out.update({{"role", "roles/viewer"}, {"member", "user:a@x"}});
      return out;
    };
    // Used twice per row. The second call gives an empty cloud and no state, so the grant made
    // from `to` cannot help the one made from `from`.
    auto start = [&] {
      StartPolicyCloud(c.service);
      Configure(c.type, {{"project", "proj"}, {"region", "us-central1"}, {"zone", "us-central1-a"}});
    };
    // Made from the other form alone: the same object's policy.
    start();
    // Without this step a `to` form that only compares equal to `from`, but leads the create to
    // another object, would go unnoticed, since the plan below never applies it.
    ASSERT_TRUE(Made(*harness, *cloud, cfg(c.to), c.toName));
    start();
    auto plan = PlannedAfter(*harness, *cloud, cfg(c.from), c.fromName, cfg(c.to), c.fromName == c.toName);
    ASSERT_TRUE(plan);
    // Any key will do. The moved value may sit in a different field from the one the row varies.
    if (c.fromName != c.toName) {
      EXPECT_FALSE(plan->RequiresNewKeys().empty());
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.from.dump() + " -> " + c.to.dump());
    check(c);
  }
}

// A replacement of a grant whose new target the create would refuse (a name
// left empty, a name its parser cannot read, a whole policy the new
// object's service cannot hold) is refused at plan, and its apply keeps the
// old grant: nothing is written, the old policy is not emptied first.
TEST_F(AccessTest, AReplacementTheCreateWouldRefuseIsRefusedBeforeTheOldGrantIsRemoved) {
  // Two documents that differ in the audit configuration alone: the grant is first made with the
  // plain one, and one row then moves it with the other.
  const std::string audited = kAuditedViewerPolicy;
  const std::string plain = kViewerPolicy;
  struct Case {
    const char* type;
    const platform::rest::Service* service;  // null: the request layer's services
    std::string field, from, to;
    std::string toPolicy;  // a whole policy's new document ("": the one it had)
    const char* why;
  };
  // In the first row the new name `j2` is fine and the document is what the service cannot hold.
  // In the others the name is at fault, each turned down at a different point: an empty text, a
  // text no pattern matches, a text the parser cannot read, and a character that is not allowed.
  const Case cases[] = {
      {"zentara_hadrin_job_iam_policy", &api::HadrinV1::Service(), "job_id", "j1", "j2", audited,
       "audit configurations"},
      {"zentara_hadrin_job_iam_policy", &api::HadrinV1::Service(), "job_id", "j1", "", "", "is not allowed"},
      {"zentara_compute_instance_iam_binding", nullptr, "instance_name", "vm", "", "", "doesn't match"},
      {"zentara_pubsub_subscription_iam_member", &api::PubsubV1::Service(), "subscription", "sub", "", "",
       "is not allowed"},
      {"zentara_kms_key_ring_iam_member", &api::KmsV1::Service(), "key_ring_id", "us-central1/ring",
       "proj/us-central1/sweep-ring/", "", "Error parsing"},
      {"zentara_pubsub_topic_iam_member", nullptr, "topic", "t", "projects/proj/topics/t?x", "", "is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.from + " -> " + c.to);
    StartPolicyCloud(c.service);
    Configure(c.type, {{"project", "proj"}, {"region", "us-central1"}, {"zone", "us-central1-a"}});
    auto cfg = [&](const std::string& target, const std::string& policy) {
      return GrantOfViewer(c.type, c.field, target, policy);
    };
    auto created = harness->Apply(cfg(c.from, plain));
    ASSERT_TRUE(created) << created.error().What();
    // A copy of everything stored and the length of the log, taken after the first grant, so that
    // the checks below concern the attempted move only.
    const auto held = cloud->Resources();
    const size_t sent = cloud->Requests().size();
    const json moved = cfg(c.to, c.toPolicy.empty() ? plain : c.toPolicy);
    auto plan = harness->Plan(moved);
    ASSERT_FALSE(plan) << ::testing::PrintToString(plan->RequiresNewKeys());
    EXPECT_THAT(plan.error().What(), HasSubstr(c.why));
    // Applied even though the plan failed, because the apply is what would delete the old grant
    // before creating the new one.
    auto applied = harness->Apply(moved);
    ASSERT_FALSE(applied);
    // The resource must still be in the state as well. If it were dropped there, the grant would
    // remain in the cloud with nothing managing it.
    EXPECT_TRUE(harness->Exists());
    EXPECT_EQ(cloud->Resources(), held) << "the old grant is kept";
    // Starts after the first grant's requests; reads are permitted, writes of a policy are not.
    // Comparing the stored policies alone would miss a policy that was emptied and then restored.
    // The targets in these rows write with a `setIamPolicy` call; the bucket writes with
    // `rest.putIam`, so a bucket row would need that name here too.
    for (size_t i = sent; i < cloud->Requests().size(); ++i)
      EXPECT_THAT(cloud->Requests()[i].method, ::testing::Not(HasSubstr("setIamPolicy")));
  }
}

// A bucket write answered 412 (the etag it carries is no longer the
// policy's) is never sent again as it is: the policy is read again and the
// change made on it, at the conflict back-off; five such answers in a row
// fail as five conflicts do.
TEST_F(AccessTest, BucketWritesWhosePreconditionFailsReadThePolicyAgain) {
  const Answer unmet = Answer::Error(412, "Precondition not met.", "conditionNotMet");
  StartCloud({&RestPolicyService()});
  ServeRestPolicies();
  // The first three writes are refused and the fourth goes through. Only PUT is matched, so the
  // reads between them get their normal answers.
  cloud->Script({.http_method = "PUT"}, unmet, 3);
  Configure("zentara_storage_bucket_iam_member");
  const size_t slept = clock.Sleeps().size();
  auto applied = harness->Apply({{"bucket", "logs"}, {"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_TRUE(applied) << applied.error().What();
  std::vector<std::string> methods;
  for (const Recorded& r : cloud->Requests()) methods.push_back(r.method);
  // Three refused pairs and one accepted pair of read and write, followed by four reads: three for
  // the propagation check and one by the create.
  const std::vector<std::string> cycle = {"rest.getIam", "rest.putIam", "rest.getIam", "rest.putIam",
                                          "rest.getIam", "rest.putIam", "rest.getIam", "rest.putIam",
                                          // the propagation check, then the create's read
                                          "rest.getIam", "rest.getIam", "rest.getIam", "rest.getIam"};
  // The plan read the policy first, as the create does.
  ASSERT_FALSE(methods.empty());
  EXPECT_EQ(methods.front(), "rest.getIam");
  methods.erase(methods.begin());
  EXPECT_EQ(methods, cycle);
  // The waits after the three refusals double, 1, 2 and 4 seconds. The remaining three are the
  // one-second pauses of the propagation check.
  EXPECT_EQ(CycleSleeps(slept), (std::vector<platform::Duration>{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                 std::chrono::seconds(4), std::chrono::seconds(1),
                                                                 std::chrono::seconds(1), std::chrono::seconds(1)}));
  // The member is there exactly once although the change was made four times, because each attempt
  // began from a fresh read and not from the earlier result.
  EXPECT_EQ(StoredPolicy("storage/v1/b/logs")["bindings"][0]["members"], json::array({"user:a@x"}));

  StartCloud({&RestPolicyService()});
  ServeRestPolicies();
  // One more refusal than can be made good: the fifth in a row ends the attempts, so no sixth
  // write is made.
  cloud->Script({.http_method = "PUT"}, unmet, 5);
  Configure("zentara_storage_bucket_iam_member");
  auto failed = harness->Apply({{"bucket", "logs"}, {"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(failed);
  // The outer part tells that the attempts were given up and the inner part repeats the last
  // refusal. The code checked below must remain readable through both layers, as callers decide by
  // it.
  EXPECT_THAT(failed.error().What(), HasSubstr("Error applying IAM policy to storage bucket \"b/logs\": Too many "
                                               "conflicts.  Latest error: Error setting IAM policy for storage bucket "
                                               "\"b/logs\": "));
  EXPECT_TRUE(core::isZentaraApiErrorWithCode(failed.error(), 412));
  EXPECT_EQ(Calls("rest.putIam").size(), 5u);
  EXPECT_EQ(Calls("rest.getIam").size(), 6u) << "the plan's read, then one before each write";
}

// A topic whose project is not ready yet is retried on both calls; the
// same answer ends any other target's request at once.
TEST_F(AccessTest, TopicRequestsWaitForTheirProject) {
  // The status 400 by itself would end a request. What marks this answer as worth repeating for a
  // topic is its content, and the second half of the test shows that other targets do not treat it
  // so.
  const Answer notReady =
      Answer::Error(400, "The project is being set up; please retry this operation later.", "badRequest");
  StartCloud({&RestPolicyService()});
  ServeRestPolicies();
  // Topics read with GET and write with POST, so the two scripts do not use up each other's
  // answers.
  cloud->Script({.http_method = "GET"}, notReady, 2);
  cloud->Script({.http_method = "POST"}, notReady, 2);
  Configure("zentara_pubsub_topic_iam_member", {{"project", "p1"}});
  auto applied = harness->Apply({{"topic", "t1"}, {"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_TRUE(applied) << applied.error().What();
  // Two refused writes and the one that succeeded.
  EXPECT_EQ(Calls("rest.setIamPolicy").size(), 3u);

  StartCloud({&RestPolicyService()});
  ServeRestPolicies();
  // Two answers are needed although nothing is retried: the plan's read takes the first, and the
  // create's read must fail as well.
  cloud->Script({.http_method = "GET"}, notReady, 2);
  Configure("zentara_runtimeconfig_config_iam_member", {{"project", "p1"}});
  auto failed = harness->Apply({{"config", "c1"}, {"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(),
              HasSubstr("Error retrieving IAM policy for runtimeconfig config \"projects/p1/configs/c1\": "));
  // The plan's read, whose failure is left to the create, then the
  // create's: each sent once.
  EXPECT_EQ(cloud->Requests().size(), 2u);
}

// The service objects' constructors and import parsers: defaults, names and
// the parse messages.
TEST_F(AccessTest, ServiceObjectTargetsParseTheirIdsAndFillDefaults) {
  StartCloud({});
  const json withProject = {{"project", "P"}};
  // Contains a zone but no region, for targets that derive the region: `Z1-b` without its last
  // part gives `Z1`.
  const json zoneOnly = {{"zone", "Z1-b"}};
  const json nothing = json::object();
  struct Construction {
    const char* name;
    const char* stem;
    json settings, fields;
    std::string id, lockKey;  // or the error
    std::map<std::string, std::string> written;
    std::string error = "";
  };
  // A key ring or dataset keeps the text it was configured with, while its id is the full name.
  // For a subscription the project is needed from the provider or the field even when the full
  // name already contains one, and the name's own project `q` is still the one addressed.
  const Construction built[] = {
      {"a short key ring", "KmsKeyRing", withProject, {{"key_ring_id", "l/r"}}, "projects/P/locations/l/keyRings/r",
       "iam-kms-key-ring-projects/P/locations/l/keyRings/r", {{"key_ring_id", "l/r"}}},
      {"a short key ring without a project", "KmsKeyRing", nothing, {{"key_ring_id", "l/r"}}, "", "", {},
       "Error parsing resource ID for for l/r: The default project for the provider must be set when using the "
       "`{location}/{keyRingName}` id format."},
      {"a dataset that is no id", "HealthcareDataset", withProject, {{"dataset_id", "a/b/c/d/e"}}, "", "", {},
       "Error parsing resource ID for for a/b/c/d/e: Invalid Dataset id format"},
      {"a region from the zone", "HadrinCluster", zoneOnly, {{"cluster", "c1"}, {"project", "p"}},
       "projects/p/regions/Z1/clusters/c1", "iam-hadrin-cluster-p-Z1-c1", {{"region", "Z1"}, {"project", "p"}}},
      {"a job without any project", "HadrinJob", zoneOnly, {{"job_id", "j"}}, "", "", {},
       "project: required field is not set"},
      {"a full subscription keeps its project", "PubsubSubscription", withProject,
       {{"subscription", "projects/q/subscriptions/sub"}}, "projects/q/subscriptions/sub",
       "iam-pubsub-subscription-projects/q/subscriptions/sub", {{"project", ""}}},
      {"a subscription's link is addressed by its path", "PubsubSubscription", withProject,
       {{"subscription", "https://pubsub.zentaraapis.com/v1/projects/q/subscriptions/sub"}},
       "projects/q/subscriptions/sub", "iam-pubsub-subscription-projects/q/subscriptions/sub", {{"project", ""}}},
      {"a subscription without any project", "PubsubSubscription", nothing,
       {{"subscription", "projects/q/subscriptions/sub"}}, "", "", {}, "project: required field is not set"},
      {"a Quonda instance without any project", "QuondaInstance", nothing, {{"instance", "i"}}, "", "", {},
       "project: required field is not set"},
  };
  for (const Construction& c : built) {
    SCOPED_TRACE(c.name);
    // Any type would do here; it is configured for the provider settings alone, as the targets are
    // built straight from the table.
    Configure("zentara_folder_iam_member", c.settings);
    Built b = Build(*FindIamTarget(c.stem), c.fields);
    if (!c.error.empty()) {
      ASSERT_FALSE(b.updater);
      EXPECT_THAT(b.updater.error().What(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(b.updater) << b.updater.error().What();
    EXPECT_EQ((*b.updater)->GetResourceId(), c.id);
    EXPECT_EQ((*b.updater)->GetMutexKey(), c.lockKey);
    for (const auto& [field, value] : c.written) EXPECT_EQ(b.d->Get(field), value) << field;
  }

  struct Import {
    const char* stem;
    json settings;
    std::string part, id;  // or the error
    std::map<std::string, std::string> written;
    std::string error = "";
  };
  // What the parsers store differs by service. KMS and healthcare put the full name in their one
  // field, Lorrix and Hadrin split it into project, region and name, and a subscription keeps
  // `sub` as it was given. The id of a Quonda database is also the text given, so `p/i/d` and the
  // full name lead to different ids but to the same three fields.
  const Import imports[] = {
      {"KmsCryptoKey", nothing, "p/l/r/k", "projects/p/locations/l/keyRings/r/cryptoKeys/k",
       {{"crypto_key_id", "projects/p/locations/l/keyRings/r/cryptoKeys/k"}}},
      {"HealthcareDicomStore", nothing, "p/l/d/s", "projects/p/locations/l/datasets/d/dicomStores/s",
       {{"dicom_store_id", "projects/p/locations/l/datasets/d/dicomStores/s"}}},
      {"LorrixInstance", nothing, "projects/p/instances/i", "projects/p/instances/i",
       {{"project", "p"}, {"instance", "i"}}},
      {"LorrixInstance", withProject, "i", "projects/P/instances/i", {{"project", "P"}, {"instance", "i"}}},
      {"LorrixInstance", withProject, "", "", {}, "The project field for resource instances cannot be empty"},
      {"HadrinJob", withProject, "regions/r/jobs/j", "projects/P/regions/r/jobs/j",
       {{"project", "P"}, {"region", "r"}, {"job_id", "j"}}},
      {"HadrinCluster", withProject, "", "", {{"project", ""}, {"region", ""}, {"cluster", ""}}},
      {"PubsubSubscription", withProject, "sub", "sub", {{"subscription", "sub"}, {"project", ""}}},
      {"QuondaInstance", nothing, "p/i", "p/i", {{"project", "p"}, {"instance", "i"}}},
      {"QuondaInstance", nothing, "projects/p/instances/i", "", {},
       "Invalid quonda id format, expecting {projectId}/{instanceId}"},
      {"QuondaDatabase", nothing, "p/i/d", "p/i/d", {{"project", "p"}, {"instance", "i"}, {"database", "d"}}},
      // The full name is read whole, not as its first three segments.
      {"QuondaDatabase", nothing, "projects/p/instances/i/databases/d", "projects/p/instances/i/databases/d",
       {{"project", "p"}, {"instance", "i"}, {"database", "d"}}},
      {"QuondaDatabase", nothing, "p/i", "", {}, "Import id \"p/i\" doesn't match any of the accepted formats: "},
  };
  for (const Import& c : imports) {
    SCOPED_TRACE(std::string(c.stem) + " \"" + c.part + "\"");
    Configure("zentara_folder_iam_member", c.settings);
    Parsed p = Parse(*FindIamTarget(c.stem), c.part);
    // For a refused part only the message is checked; the resource data is not looked at, as it
    // need not be filled.
    if (!c.error.empty()) {
      ASSERT_FALSE(p.status);
      EXPECT_THAT(p.status.error().What(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(p.status) << p.status.error().What();
    EXPECT_EQ(p.d->Id(), c.id);
    for (const auto& [field, value] : c.written) EXPECT_EQ(p.d->Get(field), value) << field;
  }
}

// Hadrin, Pub/Sub and Quonda policies hold no audit configurations: a whole
// policy that has some is refused before anything is written (the plan
// reads the target's policy only), instead of being written without them
// (and planning a difference ever after).
TEST_F(AccessTest, WholePoliciesWithAuditConfigsAreRefusedWhereTheServiceHasNone) {
  const std::string withAudit = kAuditedViewerPolicy;
  const std::string withoutAudit = kViewerPolicy;
  struct Case {
    std::string prefix;
    const platform::rest::Service* service;
    std::string set;
    json fields;
    std::string error;
  };
  // The messages are spelled out per service, because each dialect has its own wording for the
  // failed direction, and two of them are preceded by the object's description.
  const Case cases[] = {
      {"zentara_hadrin_cluster", &api::HadrinV1::Service(), "projects.regions.clusters.setIamPolicy",
       {{"cluster", "c1"}},
       "Invalid IAM policy for Hadrin Cluster p1/r1/c1: Cannot convert a cloudresourcemanager policy to a hadrin "
       "policy: "},
      {"zentara_pubsub_subscription", &api::PubsubV1::Service(), "projects.subscriptions.setIamPolicy",
       {{"subscription", "sub"}}, "Cannot convert a v1 policy to a pubsub policy: "},
      {"zentara_quonda_database", &api::QuondaV1::Service(), "projects.instances.databases.setIamPolicy",
       {{"instance", "qi"}, {"database", "db"}},
       "Invalid IAM policy for Quonda Database: p1/qi/db: Cannot convert a resourcemanager policy to a quonda "
       "policy: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    StartCloud({c.service});
    // The read's name is made from the write's: everything before the last dot, here
    // `projects.regions.clusters`, with `.getIamPolicy` appended.
    ServePolicyRead(c.set.substr(0, c.set.rfind('.')) + ".getIamPolicy");
    // The write is served although it must not happen. If one were sent it would succeed and be
    // counted, instead of failing for a reason that could be mistaken for the refusal.
    ServePolicyWrite(c.set);
    Configure(c.prefix + "_iam_policy", {{"project", "p1"}, {"region", "r1"}});
    json cfg = c.fields;
    cfg["policy_data"] = withAudit;
    auto refused = harness->Apply(cfg);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().What(), HasSubstr(c.error));
    EXPECT_THAT(refused.error().What(), HasSubstr("audit configurations"));
    // The subscription's conversion error is passed on without the wrapper that the other two add.
    if (c.prefix == "zentara_pubsub_subscription") {
      EXPECT_THAT(refused.error().What(), ::testing::Not(HasSubstr("Invalid IAM policy")));
    }
    EXPECT_TRUE(Calls(c.set).empty());

    // The same policy without them is written.
    cfg["policy_data"] = withoutAudit;
    // Uses the same cloud and type as the refused attempt, so the single write counted next also
    // confirms that the attempt before it sent none.
    auto applied = harness->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(Calls(c.set).size(), 1u);
  }
}

}  // namespace
}  // namespace provider::access
