/*
 * Drives the security policy resource through plan, apply, refresh, import and destroy against a
 * fake cloud. The tests compare the requests the fake received with the expected ones, then look
 * at the stored state or the fake's own copy of the policy. Several finish with a second plan of
 * the same configuration, which must be empty: that shows that what is read back equals what was
 * configured.
 */
#include "provider/lb_global/resource_compute_security_policy.h"

#include <gtest/gtest.h>

#include <map>

#include "provider/lb_global/compute_client_test_support.h"

namespace provider::lb_global {
namespace {

using clienttest::Answer;
using clienttest::json;
using clienttest::JsonOf;
using clienttest::ResourceRoute;

// Serves both as the key of the policy in the fake's store and as the path in expected traces. Its
// "compute/beta" prefix makes a call on the wrong client show up as a mismatch.
constexpr const char* kSecurityPolicyPath = "compute/beta/projects/p/global/securityPolicies/sp";

// Security policies in the fake's store under the beta path: addRule
// appends a rule (a taken priority is refused), patchRule merges into the
// rule the query names, removeRule drops it; every write gives a new
// fingerprint, which a patch must carry.
class SecurityPolicy : public clienttest::ComputeClientTest {
 protected:
  void SetUp() override {
    clienttest::ComputeClientTest::SetUp();
    ResourceRoute r;
    r.base = "compute/beta/";
    r.collection = "compute/beta/projects/{project}/global/securityPolicies";
    r.object = "compute/beta/projects/{project}/global/securityPolicies/{name}";
    r.operations = ResourceRoute::Operations::kCompute;
    // Members that no request body supplies on create; the tests on the self link and the
    // fingerprint depend on the fake filling them.
    r.server_fields = {"selfLink", "id", "creationTimestamp", "fingerprint"};
    // addRule has no query and takes the priority from its body, while the other two find their
    // rule through the priority in the query. The merge on patchRule means that a member missing
    // from the body keeps its old value, which is what makes the emptied-description case below
    // meaningful.
    r.list_verbs = {{.verb = "/addRule", .member = "rules", .key = "priority"},
                    {.verb = "/patchRule", .member = "rules", .query = "priority", .key = "priority", .merge = true},
                    {.verb = "/removeRule", .member = "rules", .remove = true, .query = "priority", .key = "priority"}};
    cloud->AddRoute(r);
  }

  // A rule block matching source ranges.
  static json Rule(int priority, const std::string& action, const std::string& description = "") {
    // Written in the schema's form, with nested blocks as one-element lists, not in the form the
    // API receives.
    json rule = JsonOf(R"({"match": [{"versioned_expr": "SRC_IPS_V1", "config": [{"src_ip_ranges": ["10.0.0.0/8"]}]}]})");
    rule["priority"] = priority;
    rule["action"] = action;
    rule["description"] = description;
    return rule;
  }
  static json Policy(json rules, const std::string& description = "") {
    json cfg = JsonOf(R"({"name": "sp"})");
    cfg["description"] = description;
    // Null rules leave "rule" out of the configuration, which lets the service's rules stand.
    if (!rules.is_null()) cfg["rule"] = std::move(rules);
    return cfg;
  }
  // Builds an array even for a single rule, as the rule field expects.
  static json Rules(std::initializer_list<json> rules) {
    json out = json::array();
    for (const json& r : rules) out.push_back(r);
    return out;
  }
  // The stored rules by priority.
  std::map<std::int64_t, json> StoredRules() const {
    std::map<std::int64_t, json> out;
    // A policy stored without rules gives an empty map, and a rule without a priority is filed
    // under 0. The policy itself must be in the store.
    for (const json& r : cloud->Resource(kSecurityPolicyPath)->value("rules", json::array()))
      out[r.value("priority", std::int64_t{0})] = r;
    return out;
  }
};

TEST_F(SecurityPolicy, TwoRulesOfOnePriorityFailThePlan) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  // The second rule also differs in action and description. Two identical blocks would be one
  // element of the set and could not show the conflict.
  auto planned = h.Plan(Policy(Rules({Rule(1000, "allow"), Rule(1000, "deny(403)", "other")})));
  ASSERT_FALSE(planned);
  EXPECT_NE(planned.error().Message().find(
                "Two rules have the same priority, please update one of the priorities to be different."),
            std::string::npos)
      << planned.error().Message();
  // The refusal comes from the plan alone, before anything is sent.
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(SecurityPolicy, TheSchemaRefusesBadNamesActionsExpressionsAndRanges) {
  // Starts from a valid rule and spoils one member, so that the refusal can come only from that
  // member. Six ranges are one more than the schema's limit of five.
  json badRanges = Rule(1000, "allow");
  badRanges["match"][0]["config"][0]["src_ip_ranges"] =
      JsonOf(R"(["1.0.0.0/8", "2.0.0.0/8", "3.0.0.0/8", "4.0.0.0/8", "5.0.0.0/8", "6.0.0.0/8"])");
  json badExpr = Rule(1000, "allow");
  badExpr["match"][0]["versioned_expr"] = "src_ips_v1";
  const struct {
    const char* name;
    json cfg;
    // The field that the error message has to mention.
    const char* names;
  } cases[] = {
      {"a name with an upper-case letter", JsonOf(R"({"name": "Sp"})"), "name"},
      {"an action in other case", Policy(Rules({Rule(1000, "Allow")})), "action"},
      {"a versioned expression in other case", Policy(Rules({badExpr})), "versioned_expr"},
      {"six ranges", Policy(Rules({badRanges})), "src_ip_ranges"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
    auto planned = h.Plan(c.cfg);
    ASSERT_FALSE(planned);
    EXPECT_NE(planned.error().Message().find(c.names), std::string::npos) << planned.error().Message();
  }
  // None of the refused configurations reached the cloud.
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(SecurityPolicy, CreatesWithoutRulesAndKeepsTheRulesTheServiceAdds) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  auto applied = h.Apply(Policy(nullptr, "edge"));
  ASSERT_TRUE(applied) << applied.error().Message();
  // The fake records the insert under the verb "create". Comparing the whole body also proves that
  // no "rules" member was sent.
  EXPECT_EQ(Sent("securityPolicies.create").at(0), JsonOf(R"({"name": "sp", "description": "edge"})"));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST compute/beta/projects/p/global/securityPolicies", "poll",
                                               std::string("GET ") + kSecurityPolicyPath}));
  EXPECT_EQ(h.State()->id, "projects/p/global/securityPolicies/sp");
  EXPECT_EQ(h.Attr("self_link"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/global/securityPolicies/sp")
      << "the beta self link is stored in its v1 form";

  // The service's own default rule reads back and plans nothing.
  json stored = *cloud->Resource(kSecurityPolicyPath);
  // Puts a rule into the store that the configuration never mentioned, as the service does with
  // its default rule.
  stored["rules"] = JsonOf(R"([{"priority": 2147483647, "action": "allow", "description": "default rule",
                                "preview": false,
                                "match": {"versionedExpr": "SRC_IPS_V1", "config": {"srcIpRanges": ["*"]}}}])");
  cloud->Put(kSecurityPolicyPath, stored);
  ASSERT_TRUE(h.Refresh());
  // The "rule.#" attribute holds the number of elements in the set.
  EXPECT_EQ(h.Attr("rule.#"), "1");
  auto again = h.Plan(Policy(nullptr, "edge"));
  ASSERT_TRUE(again) << again.error().Message();
  // Because "rule" is computed as well as optional, the extra rule must not be planned for
  // removal.
  EXPECT_TRUE(again->Empty());
}

TEST_F(SecurityPolicy, SendsEmptyDescriptionsAndFalsePreviewsButNoZeroPriorityOrEmptyBlocks) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  // Priority 0 and a match by expression cover the members that are left out of a request: the
  // expected body below has no "priority", "versionedExpr" or "config".
  const json byExpression =
      JsonOf(R"json({"priority": 0, "action": "deny(404)",
                     "match": [{"expr": [{"expression": "origin.region_code == 'XX'"}]}]})json");
  auto applied = h.Apply(Policy(Rules({byExpression, Rule(1000, "allow")})));
  ASSERT_TRUE(applied) << applied.error().Message();
  std::map<std::string, json> sent;
  const json body = Sent("securityPolicies.create").at(0);
  // Rules come out of a set, so their order in the body is not that of the configuration, and one
  // of them has no priority. The action is unique here and serves as the key.
  for (const json& r : body["rules"]) sent[r["action"].get<std::string>()] = r;
  EXPECT_EQ(sent["deny(404)"], JsonOf(R"json({"action": "deny(404)", "description": "", "preview": false,
                                          "match": {"expr": {"expression": "origin.region_code == 'XX'"}}})json"));
  EXPECT_EQ(sent["allow"], JsonOf(R"({"action": "allow", "description": "", "preview": false, "priority": 1000,
                                      "match": {"versionedExpr": "SRC_IPS_V1",
                                                "config": {"srcIpRanges": ["10.0.0.0/8"]}}})"));
  EXPECT_EQ(h.Attr("rule.#"), "2");
  auto again = h.Plan(Policy(Rules({byExpression, Rule(1000, "allow")})));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the rules read back as configured";
}

TEST_F(SecurityPolicy, ChangesRulesOneCallAtATimeAddsBeforeRemoves) {
  // Rule verbs are posts below the policy's own path; the cases append the verb and its query.
  const std::string rule = std::string("POST ") + kSecurityPolicyPath;
  const struct {
    const char* name;
    json before, after;
    std::vector<std::string> calls;
  } cases[] = {
      {"an action changed", Rules({Rule(1000, "allow"), Rule(2000, "allow")}),
       Rules({Rule(1000, "deny(403)"), Rule(2000, "allow")}), {rule + "/patchRule?priority=1000", "poll"}},
      {"a priority changed", Rules({Rule(1000, "allow")}), Rules({Rule(2000, "allow")}),
       {rule + "/addRule", "poll", rule + "/removeRule?priority=1000", "poll"}},
      {"one added, another removed", Rules({Rule(1000, "allow")}), Rules({Rule(3000, "deny(502)")}),
       {rule + "/addRule", "poll", rule + "/removeRule?priority=1000", "poll"}},
      {"a rule's description emptied", Rules({Rule(1000, "allow", "first")}), Rules({Rule(1000, "allow")}),
       {rule + "/patchRule?priority=1000", "poll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the policy left by the previous case, so that this one starts with a create.
    cloud->Remove(kSecurityPolicyPath);
    platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
    ASSERT_TRUE(h.Apply(Policy(c.before)));
    // Forgets the requests of the create, so the trace holds the update alone.
    cloud->ClearRequests();
    auto applied = h.Apply(Policy(c.after));
    ASSERT_TRUE(applied) << applied.error().Message();
    std::vector<std::string> calls = Trace();
    ASSERT_FALSE(calls.empty());
    calls.pop_back();  // the read
    EXPECT_EQ(calls, c.calls);
    std::map<std::int64_t, json> want;
    for (const json& r : c.after) want[r["priority"]] = r;
    std::map<std::int64_t, json> stored = StoredRules();
    // Equal sizes rule out a leftover rule that the loop below would not notice.
    ASSERT_EQ(stored.size(), want.size());
    for (const auto& [p, r] : want) {
      EXPECT_EQ(stored[p]["action"], r["action"]) << p;
      EXPECT_EQ(stored[p]["description"], r["description"]) << p;
    }
    auto again = h.Plan(Policy(c.after));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty());
  }
}

TEST_F(SecurityPolicy, PatchesAnEmptiedDescriptionWithTheFingerprintAndLeavesTheRules) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  ASSERT_TRUE(h.Apply(Policy(Rules({Rule(1000, "allow")}), "edge")));
  // Taken before the update, since the patch has to carry the fingerprint stored by the last read
  // and the write then replaces it.
  const std::string fingerprint = h.Attr("fingerprint");
  ASSERT_FALSE(fingerprint.empty());
  cloud->ClearRequests();
  auto applied = h.Apply(Policy(Rules({Rule(1000, "allow")})));
  ASSERT_TRUE(applied) << applied.error().Message();
  // One patch, its poll and the read: the unchanged rule causes no call of its own.
  EXPECT_EQ(Trace(), (std::vector<std::string>{std::string("PATCH ") + kSecurityPolicyPath, "poll",
                                               std::string("GET ") + kSecurityPolicyPath}));
  // The empty description has to be present in the body; without it the patch would not clear the
  // old text.
  json patch = JsonOf(R"({"description": ""})");
  patch["fingerprint"] = fingerprint;
  EXPECT_EQ(Sent("securityPolicies.patch").at(0), patch);
  // The "?" fallback tells a missing description from an empty one.
  EXPECT_EQ(cloud->Resource(kSecurityPolicyPath)->value("description", "?"), "");
}

TEST_F(SecurityPolicy, AFailedRuleCallEndsTheUpdate) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  ASSERT_TRUE(h.Apply(Policy(Rules({Rule(1000, "allow")}))));
  cloud->ClearRequests();
  // Replacing rule 1000 by 3000 takes an add and then a remove; the add is made to fail.
  cloud->Script({.method = "securityPolicies.addRule"}, Answer::Error(400, "Invalid rule"));
  auto failed = h.Apply(Policy(Rules({Rule(3000, "allow")})));
  ASSERT_FALSE(failed);
  // Searching backwards from position 0 can match only at the start, so this checks the message's
  // prefix.
  EXPECT_EQ(failed.error().Message().rfind("Error updating SecurityPolicy \"sp\": ", 0), 0u)
      << failed.error().Message();
  EXPECT_NE(failed.error().Message().find("Invalid rule"), std::string::npos);
  EXPECT_EQ(Sent("securityPolicies.removeRule").size(), 0u) << "nothing after the failed call";
  // Because adds go first, the old rule is still in force after the failure.
  EXPECT_EQ(StoredRules().count(1000), 1u);
}

// Covers both ways a wait can fail. An operation that never ends leaves open whether the policy
// will exist, so the id stays; one that ended with an error means that the create failed, so the
// id goes.
TEST_F(SecurityPolicy, ACreateWaitThatRunsOutKeepsTheIdAndAFailedOperationClearsIt) {
  const struct {
    const char* name;
    torvane_testing::fakecloud::OperationScript op;
    bool kept;
  } cases[] = {
      {"never finished", {.never = true}, true},
      {"finished with an error", {.error = JsonOf(R"({"errors": [{"code": "QUOTA", "message": "no quota"}]})")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->Remove(kSecurityPolicyPath);
    // Decides how the operation of the coming insert will end.
    cloud->ScriptOperation(c.op);
    platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
    const auto started = clock.Now();
    auto failed = h.Apply(Policy(nullptr));
    ASSERT_FALSE(failed);
    // The activity text given to the wait appears in both kinds of failure.
    EXPECT_NE(failed.error().Message().find("Creating SecurityPolicy \"sp\""), std::string::npos)
        << failed.error().Message();
    EXPECT_EQ(h.Exists(), c.kept);
    if (c.kept) {
      EXPECT_EQ(h.State()->id, "projects/p/global/securityPolicies/sp");
      EXPECT_EQ(h.Attr("name"), "sp");
      // The elapsed time must lie between four and five minutes: the resource's default create
      // time-out is four, and polling may run slightly past it.
      EXPECT_GE(clock.Now() - started, std::chrono::minutes(4)) << "the create time-out";
      EXPECT_LT(clock.Now() - started, std::chrono::minutes(5));
    }
  }
}

TEST_F(SecurityPolicy, DeletesAndCountsAPolicyAlreadyGoneAsDeleted) {
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  ASSERT_TRUE(h.Apply(Policy(nullptr)));
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  EXPECT_FALSE(cloud->Resource(kSecurityPolicyPath));

  ASSERT_TRUE(h.Apply(Policy(nullptr)));
  // Removes the policy from the cloud but not from the state, so the delete is answered with not
  // found.
  cloud->Remove(kSecurityPolicyPath);
  auto gone = h.Destroy();
  ASSERT_TRUE(gone) << gone.error().Message();
  EXPECT_FALSE(h.Exists());

  // Any other failure stays an error.
  ASSERT_TRUE(h.Apply(Policy(nullptr)));
  // A 403 must not be taken for a policy that is gone; the 404 alone counts as deleted.
  cloud->Script({.method = "securityPolicies.delete"}, Answer::Error(403, "denied", "forbidden"));
  auto failed = h.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error deleting SecurityPolicy: ", 0), 0u) << failed.error().Message();
}

TEST_F(SecurityPolicy, ImportsByTheThreeIdForms) {
  // Two policies share the name "s" in different projects, and their fingerprints show which of
  // them the import really read.
  cloud->Put("compute/beta/projects/q/global/securityPolicies/s", JsonOf(R"({"name": "s", "fingerprint": "f1"})"));
  cloud->Put("compute/beta/projects/p/global/securityPolicies/s", JsonOf(R"({"name": "s", "fingerprint": "f2"})"));
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/q/global/securityPolicies/s", "projects/q/global/securityPolicies/s"},
      {"q/s", "projects/q/global/securityPolicies/s"},
      {"s", "projects/p/global/securityPolicies/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
    auto imported = h.Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(h.Exists());
    EXPECT_EQ(h.State()->id, c.want);
    EXPECT_EQ(h.Attr("name"), "s");
    // Ids that contain "/q/" belong to project "q", whose policy has the fingerprint "f1".
    EXPECT_EQ(h.Attr("fingerprint"), std::string(c.want).find("/q/") != std::string::npos ? "f1" : "f2");
  }
}

TEST_F(SecurityPolicy, AReadOfARuleOfTheWrongKindNamesTheMember) {
  // The ranges are a text where a list belongs, two objects deep in the first rule, so the message
  // has to build up the full path with the rule's index.
  cloud->Put(kSecurityPolicyPath,
             JsonOf(R"({"name": "sp", "rules": [{"priority": 10, "match": {"config": {"srcIpRanges": "*"}}}]})"));
  platform::vz::Harness h = HarnessFor("zentara_compute_security_policy");
  // The import id itself is valid; the failure comes from the read that follows and decodes the
  // answer.
  auto failed = h.Import("sp");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find(
                "member \"rules.0.match.config.srcIpRanges\" of the answer is a text, not a list"),
            std::string::npos)
      << failed.error().Message();
}

}  // namespace
}  // namespace provider::lb_global
