/*
 * Tests the policy-member controller at two levels. Plan feeds hand-made live policies straight
 * into BuildOperations and looks at the policy that would be sent, while the tests that call
 * Reconcile go through the fake cloud and check the requests, the stored policy and the logs. Both
 * use the same member, role and project, so kSpec and the record built in Plan have to stay in
 * step.
 */
#include "cli/drellocal/iampolicymember/reconciler.h"

#include <gtest/gtest.h>

#include "cli/drellocal/cloud_env_test.h"
#include "testing/log_capture.h"

namespace cli::drellocal::iampolicymember {
namespace {

using nlohmann::json;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Answer;

// The caller's text has to bring its own top-level "spec:" key, since it is appended right after
// the metadata. Exactly one document is expected back.
generic::ObjectPtr MemberDoc(const std::string& spec) {
  auto docs = generic::Parse("apiVersion: iam." + std::string(generic::kManagedResourceGroupSuffix) +
                             "/v1beta1\nkind: IAMPolicyMember\nmetadata:\n  name: m\n  namespace: p\n"
                             "  annotations:\n    torvane.dev/cluster: bootstrap://\n" +
                             spec);
  EXPECT_TRUE(docs && docs->size() == 1);
  return (*docs)[0];
}

// The complete, valid document; its values are the ones Plan writes out by hand.
const std::string kSpec =
    "spec:\n  member: user:a@x.dev\n  role: roles/viewer\n  resourceRef:\n    kind: Project\n    external: p\n";

class MemberTest : public testenv::CloudEnv {
 protected:
  // Builds a new context for each call, so a test can reconcile the same document twice.
  platform::Status Reconcile(const generic::ObjectPtr& obj) {
    auto ctx = Ctx(obj);
    return r.Reconcile(ctx, *obj);
  }
  // The policy that one plan sends for the document's member and role on a
  // live policy (null: no operation).
  json Plan(const json& live) {
    projectPolicy expected{"p", {}};
    expected.Policy.Bindings.push_back(Binding{"roles/viewer", {"user:a@x.dev"}});
    // The live JSON passes through from_json here and through to_json in ToJSON below, so the
    // comparison also covers fields that only travel in Rest.
    auto ops = r.BuildOperations(std::any(expected), std::any(projectPolicy{"p", live.get<iampolicymember::Policy>()}));
    EXPECT_TRUE(ops);
    // A failed plan gives null too, but the expectation above has then already marked the test as
    // failed.
    if (!ops || ops->empty()) return json();
    EXPECT_EQ(ops->size(), 1u);
    auto* op = dynamic_cast<SetIAMPolicyOperation*>((*ops)[0].get());
    EXPECT_EQ(op->Project, "p");
    return op->ToJSON()["setIamPolicyRequest"]["policy"];
  }
  Reconciler r;
};

TEST_F(MemberTest, MapToCloudChecksInOrder) {
  struct Case {
    std::string spec, error;
  };
  // Each row gets one check further than the rows before it or repeats the same stop in another
  // form, so the list pins the order of the checks as well as their texts. The row with
  // "resourceRef: x" shows that a scalar there counts as missing.
  std::vector<Case> cases = {
      {"spec: {}\n", "spec.member is required"},
      {"spec:\n  role: r\n", "spec.member is required"},
      {"spec:\n  member: m\n", "spec.role is required"},
      {"spec:\n  member: m\n  role: r\n  resourceRef: x\n", "spec.resourceRef is required"},
      {"spec:\n  member: m\n  role: r\n  resourceRef: {}\n", "spec.resourceRef.kind is required"},
      {"spec:\n  member: m\n  role: r\n  resourceRef: {kind: Folder, external: f}\n",
       "spec.resourceRef.kind \"Folder\" is not handled"},
      {"spec:\n  member: m\n  role: r\n  resourceRef: {kind: Project, name: other}\n",
       "spec.resourceRef.external is required (only external is currently supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // Starts each case from a fresh run, so that nothing carries over from the one before.
    NewRun();
    auto obj = MemberDoc(c.spec);
    auto ctx = Ctx(obj);
    auto got = r.MapToCloud(ctx, *obj);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().What(), c.error);
  }
  NewRun();
  auto obj = MemberDoc(kSpec);
  auto ctx = Ctx(obj);
  auto got = r.MapToCloud(ctx, *obj);
  ASSERT_TRUE(got);
  const auto& pp = std::any_cast<const projectPolicy&>(*got);
  EXPECT_EQ(pp.Project, "p");
  ASSERT_EQ(pp.Policy.Bindings.size(), 1u);
  EXPECT_EQ(pp.Policy.Bindings[0].Role, "roles/viewer");
  EXPECT_EQ(pp.Policy.Bindings[0].Members, std::vector<std::string>{"user:a@x.dev"});
}

TEST_F(MemberTest, PlanningAddsOnlyWhatIsMissing) {
  // A sample condition; the cases need it to come back exactly as it went in.
  const json cond = {{"title", "weekdays"}, {"expression", "request.time.getDayOfWeek() < 5"}};
  struct Case {
    const char* what;
    // An empty array here means that the live policy has no "bindings" key at all.
    json live_bindings;
    json sent_bindings;  // null: no write
  };
  std::vector<Case> cases = {
      {"member already holds the role",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev", "user:a@x.dev"}}}}), nullptr},
      {"role missing: a new binding",
       json::array({{{"role", "roles/owner"}, {"members", {"user:o@x.dev"}}}}),
       json::array({{{"role", "roles/owner"}, {"members", {"user:o@x.dev"}}},
                    {{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}}})},
      {"member added to the end of the role's binding",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}}}),
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev", "user:a@x.dev"}}}})},
      // A conditional binding does not hold the role and is left as it is.
      {"only a conditional binding of the role",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}, {"condition", cond}}}),
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}, {"condition", cond}},
                    {{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}}})},
      {"member only in the conditional binding",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}, {"condition", cond}}}),
       json::array({{{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}, {"condition", cond}},
                    {{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}}})},
      {"conditional and unconditional bindings: only the unconditional one grows",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}, {"condition", cond}},
                    {{"role", "roles/viewer"}, {"members", {"user:c@x.dev"}}}}),
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}, {"condition", cond}},
                    {{"role", "roles/viewer"}, {"members", {"user:c@x.dev", "user:a@x.dev"}}}})},
      {"conditional binding holds it, the unconditional one too",
       json::array({{{"role", "roles/viewer"}, {"members", {"user:b@x.dev"}}, {"condition", cond}},
                    {{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}}}),
       nullptr},
      {"empty policy", json::array(), json::array({{{"role", "roles/viewer"}, {"members", {"user:a@x.dev"}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Audit settings are not modelled by the controller, so they show whether unknown fields
    // survive the round trip.
    json audit = json::array({{{"service", "allServices"}, {"auditLogConfigs", {{{"logType", "DATA_READ"}}}}}});
    // Starts at version 1 so that the raise to 3 is visible in the policy sent.
    json live = {{"version", 1}, {"etag", "BwX1"}, {"auditConfigs", audit}};
    if (!c.live_bindings.empty()) live["bindings"] = c.live_bindings;
    // Level 4 is needed because the message for a matching policy is logged at V(4).
    LogCapture log(4);
    json sent = Plan(live);
    if (c.sent_bindings.is_null()) {
      EXPECT_TRUE(sent.is_null()) << sent.dump();
      EXPECT_TRUE(log.Has("project IAM policy for p matches expected")) << log.All();
      continue;
    }
    // Everything but the bindings goes back as read, at the version that
    // keeps conditions.
    json want = {{"version", 3}, {"etag", "BwX1"}, {"auditConfigs", audit}, {"bindings", c.sent_bindings}};
    // Compares the whole policy, so a dropped field, a reordered member or a widened conditional
    // binding fails the case.
    EXPECT_EQ(sent, want) << sent.dump();
    EXPECT_TRUE(log.Has("Updating IAM policy"));
  }
}

TEST_F(MemberTest, ReadsAndWritesThePolicyWithItsEtag) {
  // The stored policy holds another role, so the pass has to add a viewer binding and keep the
  // owner one.
  PutPolicy("p", {{"version", 3},
                  {"etag", "BwX1"},
                  {"bindings", {{{"role", "roles/owner"}, {"members", {"user:o@x.dev"}}}}}});
  LogCapture log(2);
  ASSERT_TRUE(Reconcile(MemberDoc(kSpec))) << log.All();
  auto reqs = cloud->Requests();
  // One read followed by one write; the plan itself makes no request.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1/projects/p:getIamPolicy");
  EXPECT_EQ(json::parse(reqs[0].body), (json{{"options", {{"requestedPolicyVersion", 3}}}}));
  EXPECT_EQ(reqs[1].path, "/v1/projects/p:setIamPolicy");
  EXPECT_EQ(json::parse(reqs[1].body)["policy"]["etag"], "BwX1");
  // The owner binding that was there plus the new viewer binding.
  EXPECT_EQ(StoredPolicy("p")["bindings"].size(), 2u);
  EXPECT_TRUE(log.Has("adding bindings roles/viewer [user:a@x.dev]")) << log.All();
  EXPECT_TRUE(log.Has("updating iam policy for project p"));
  EXPECT_TRUE(log.Has("updated IAM policy for project p"));
  EXPECT_TRUE(log.Has("running operation:\nproject: p\nsetIamPolicyRequest:\n  policy:\n")) << log.All();

  // A second pass reads the policy and writes nothing.
  cloud->ClearRequests();
  // The stored policy is kept from the first pass, so this run finds the member in place.
  NewRun();
  ASSERT_TRUE(Reconcile(MemberDoc(kSpec)));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(MemberTest, Failures) {
  struct Case {
    std::function<void()> setup;
    std::string error;
  };
  // The first row stores no policy, and the fake cloud answers the read with a 403.
  std::vector<Case> cases = {
      {[] {}, "unable to fetch IAM policy for project \"p\": Error 403: The caller does not have permission, forbidden"},
      // Someone else wrote in between: the etag no longer matches; no retry.
      {[&] {
         PutPolicy("p", {{"etag", "BwX1"}});
         // The read is scripted to return etag "old" while the store holds "BwX1", so the write
         // carries an outdated etag and is refused with a 409.
         cloud->Script({.method = "projects.getIamPolicy"}, Answer::JSON({{"etag", "old"}}));
       },
       "error updating IAM policy: Error 409: There were concurrent policy changes., aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    NewRun();
    // Removes what an earlier case stored; otherwise the row without setup could find a policy to
    // read.
    cloud->Remove("policies/p");
    cloud->ClearRequests();
    c.setup();
    auto st = Reconcile(MemberDoc(kSpec));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
    // A failed read leads to no write and a refused write is not repeated, so one is the most that
    // either case may make.
    EXPECT_LE(Writes().size(), 1u);
  }
}

}  // namespace
}  // namespace cli::drellocal::iampolicymember
