/*
 * Drives the project policy resource through the test engine and compares the requests that reach
 * the fixture's cloud, body for body. A policy is written by PUT: create and update are a PUT
 * followed by a GET, and destroy is one last PUT that puts a permissive policy in place. The tests
 * start an engine with StartPolicy, build configs from Policy, and read the traffic back through
 * Trace and Body. Recorded requests pile up in the fixture, so a test clears them before the step
 * it measures. The hash text test calls its function directly and needs no engine.
 */
#include "provider/security/resource_binary_authorization_policy.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

::testing::AssertionResult StartPolicy(EngineFixture& f) {
  // The base path gives the /v1/ at the head of the recorded paths. The project p1 fills the id
  // and completes bare attestor names, so "a" is sent as projects/p1/attestors/a.
  return f.Start(kBinaryAuthorizationPolicy, {{"BinaryAuthorizationBasePath", "v1/"}}, J(R"({"project": "p1"})"));
}

// The merge is shallow: a default_admission_rule in extra replaces the whole list and keeps
// nothing of the one set here.
json Policy(const json& extra = json::object()) {
  json c = J(R"({"default_admission_rule": [{"evaluation_mode": "REQUIRE_ATTESTATION",
                  "enforcement_mode": "ENFORCED_BLOCK_AND_AUDIT_LOG", "require_attestations_by": ["a"]}]})");
  c.update(extra);
  return c;
}

TEST(Policy, CreateUpdateAndDestroyArePuts) {
  EngineFixture f;
  ASSERT_TRUE(StartPolicy(f));
  ASSERT_TRUE(f.h->Apply(Policy()));
  EXPECT_EQ(f.h->State()->id, "projects/p1");
  // The write comes before the read, which is why front() below is the PUT.
  EXPECT_EQ(Trace(f), (Strings{"PUT /v1/projects/p1/policy", "GET /v1/projects/p1/policy"}));
  // No cluster rules: none in the create.
  EXPECT_EQ(Body(f.cloud->Requests().front()),
            J(R"({"defaultAdmissionRule": {"evaluationMode": "REQUIRE_ATTESTATION",
                  "enforcementMode": "ENFORCED_BLOCK_AND_AUDIT_LOG",
                  "requireAttestationsBy": ["projects/p1/attestors/a"]}})"));
  // The config still says "a" while the PUT carried the full attestor name, so an empty plan shows
  // that the two spellings count as the same member.
  EXPECT_TRUE(f.h->Plan(Policy())->Empty());

  // ... and {} in an update, so that the whole-policy PUT clears them.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Policy(J(R"({"description": "prod"})"))));
  EXPECT_EQ(Trace(f), (Strings{"PUT /v1/projects/p1/policy", "GET /v1/projects/p1/policy"}));
  const json update = Body(f.cloud->Requests().front());
  EXPECT_EQ(update["clusterAdmissionRules"], json::object());
  EXPECT_EQ(update["description"], "prod");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // No DELETE is sent and no read follows. The body carries neither the description nor cluster
  // rules, so what the last update set is replaced along with the rest.
  ASSERT_EQ(Trace(f), Strings{"PUT /v1/projects/p1/policy"});
  EXPECT_EQ(Body(f.cloud->Requests().front()),
            (json{{"name", "projects/p1/policy"},
                  {"admissionWhitelistPatterns", {{{"namePattern", BinaryAuthorizationSystemImagePattern()}}}},
                  {"defaultAdmissionRule",
                   {{"evaluationMode", "ALWAYS_ALLOW"}, {"enforcementMode", "ENFORCED_BLOCK_AND_AUDIT_LOG"}}}}));
  // The comparison above takes its expected pattern from this same function, so this line pins one
  // property of the text itself.
  EXPECT_TRUE(BinaryAuthorizationSystemImagePattern().ends_with("/*"));
}

TEST(Policy, ClusterRulesGoAsOneObjectKeyedByCluster) {
  EngineFixture f;
  ASSERT_TRUE(StartPolicy(f));
  // Three spellings of an attestor: bare att1 is completed with project p1, while the two that
  // already hold a projects/.../attestors/ path go out unchanged, even the one with x/ in front.
  const json config = Policy(J(R"({"cluster_admission_rules": [
      {"cluster": "z1.c1", "evaluation_mode": "REQUIRE_ATTESTATION", "enforcement_mode": "DRYRUN_AUDIT_LOG_ONLY",
       "require_attestations_by": ["att1", "projects/p2/attestors/att2", "x/projects/p3/attestors/att3"]},
      {"cluster": "z1.c2", "evaluation_mode": "ALWAYS_DENY", "enforcement_mode": "ENFORCED_BLOCK_AND_AUDIT_LOG"}]})"));
  ASSERT_TRUE(f.h->Apply(config));
  const json rules = Body(f.cloud->Requests().front())["clusterAdmissionRules"];
  ASSERT_EQ(rules.size(), 2u) << rules;
  // A rule without attestors sends an explicit null for the member instead of leaving it out.
  EXPECT_EQ(rules["z1.c2"], J(R"({"evaluationMode": "ALWAYS_DENY", "requireAttestationsBy": null,
                                  "enforcementMode": "ENFORCED_BLOCK_AND_AUDIT_LOG"})"));
  // Sorted first, so that the check does not depend on the order in which the set's members are
  // sent.
  json names = rules["z1.c1"]["requireAttestationsBy"];
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, J(R"(["projects/p1/attestors/att1", "projects/p2/attestors/att2",
                         "x/projects/p3/attestors/att3"])"));
  // The read's full names are the configured members.
  EXPECT_EQ(f.h->Attr("cluster_admission_rules.#"), "2");
  EXPECT_TRUE(f.h->Plan(config)->Empty());
}

// Attestors enter the hash text by their short name, so projects/p1/attestors/a and a give the
// same text, and a rule keeps its place in the set whichever way it is written.
TEST(Policy, ClusterRuleHashText) {
  const std::string prefix =
      "cluster:z1.c1;enforcement_mode:ENFORCED_BLOCK_AND_AUDIT_LOG;evaluation_mode:REQUIRE_ATTESTATION;";
  struct Case {
    const char* attestors;
    const char* set;
  };
  // Listing both spellings of a still gives {a;}, since duplicates collapse after shortening. For
  // a and b the text is {b;a;}: the order is the set's own, neither the config's nor alphabetical,
  // and changing it would change the hash.
  const Case cases[] = {
      {R"(["a"])", "{a;}"},
      {R"(["projects/p1/attestors/a"])", "{a;}"},
      {R"(["a", "b"])", "{b;a;}"},
      {R"(["projects/p1/attestors/a", "a"])", "{a;}"},
      {"[]", "{}"},
  };
  for (const Case& c : cases) {
    const json rule = {{"cluster", "z1.c1"},
                       {"enforcement_mode", "ENFORCED_BLOCK_AND_AUDIT_LOG"},
                       {"evaluation_mode", "REQUIRE_ATTESTATION"},
                       {"require_attestations_by", J(c.attestors)}};
    EXPECT_EQ(binaryAuthorizationClusterRuleHashText(rule), prefix + "require_attestations_by:" + c.set + ";")
        << c.attestors;
  }
}

TEST(Policy, EnumerationsAndImport) {
  EngineFixture f;
  ASSERT_TRUE(StartPolicy(f));
  // The empty string passes like the two words. The match is case-sensitive, so lower-case
  // "enable" is refused below.
  for (const char* mode : {"ENABLE", "DISABLE", ""})
    EXPECT_TRUE(f.h->Plan(Policy({{"global_policy_evaluation_mode", mode}}))) << mode;
  EXPECT_FALSE(f.h->Plan(Policy({{"global_policy_evaluation_mode", "enable"}})));
  EXPECT_FALSE(f.h->Plan(Policy(J(R"({"default_admission_rule": [{"evaluation_mode": "ALWAYS_ALLOW",
                                      "enforcement_mode": "BLOCK"}]})"))));
  // Put straight into the cloud without an Apply, so the imports have an object to read that this
  // engine did not create.
  f.cloud->Put("v1/projects/p1/policy", J(R"({"name": "projects/p1/policy",
      "defaultAdmissionRule": {"evaluationMode": "ALWAYS_ALLOW", "enforcementMode": "ENFORCED_BLOCK_AND_AUDIT_LOG"},
      "clusterAdmissionRules": {"z1.c1": {"evaluationMode": "ALWAYS_DENY",
                                          "enforcementMode": "ENFORCED_BLOCK_AND_AUDIT_LOG"}}})"));
  for (const char* text : {"p1", "projects/p1"}) {
    // Drops the state of the previous round, so that each import starts from nothing.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(text)) << text;
    EXPECT_EQ(f.h->State()->id, "projects/p1") << text;
    EXPECT_EQ(f.h->Attr("default_admission_rule.0.evaluation_mode"), "ALWAYS_ALLOW") << text;
    // The server's object key z1.c1 comes back as the cluster member of a list item.
    EXPECT_EQ(f.h->Get("cluster_admission_rules")[0]["cluster"], "z1.c1") << text;
  }
  // A text that only holds a project's path names no policy.
  f.h->SetState(std::nullopt);
  EXPECT_FALSE(f.h->Import("folders/../projects/p1"));
}

}  // namespace
}  // namespace provider::security
