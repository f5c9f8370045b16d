#include "provider/lb_regional/resource_compute_forwarding_rule.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using lb_global::lbtest::Paths;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using Methods = std::vector<std::string>;

constexpr const char* kRuleObject = "compute/v1/projects/p1/regions/r1/forwardingRules/fr";
constexpr const char* kRulePath = "/compute/v1/projects/p1/regions/r1/forwardingRules/fr";
constexpr const char* kRuleId = "projects/p1/regions/r1/forwardingRules/fr";
constexpr const char* kRuleWithLabels =
    R"({"name": "fr", "target": "projects/p1/regions/r1/targetPools/tp", "labels": {"env": "prod"}})";

::testing::AssertionResult StartRule(EngineFixture& f) {
  return lb_global::lbtest::StartCompute(f, kComputeForwardingRule);
}

TEST(ForwardingRule, LabelsGoInTheInsertAndThenThroughSetLabelsWithTheFingerprintJustRead) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  ASSERT_TRUE(f.h->Apply(J(kRuleWithLabels)));
  EXPECT_EQ(f.Methods(), (Methods{"forwardingRules.create", "operations.get", "forwardingRules.get",
                                  "forwardingRules.setLabels", "operations.get", "forwardingRules.get"}));
  EXPECT_EQ(f.Sent("forwardingRules.create"),
            (json{{"name", "fr"},
                  {"labels", {{"env", "prod"}}},
                  {"loadBalancingScheme", "EXTERNAL"},
                  {"target", f.cloud->URL() + "compute/v1/projects/p1/regions/r1/targetPools/tp"}}));
  // The fake refuses a fingerprint other than the stored one.
  auto set = f.Calls("forwardingRules.setLabels");
  EXPECT_EQ(set[0].path, std::string(kRulePath) + "/setLabels");
  json body = json::parse(set[0].body);
  EXPECT_EQ(body["labels"], J(R"({"env": "prod"})"));
  EXPECT_TRUE(body["labelFingerprint"].is_string() && !body["labelFingerprint"].get<std::string>().empty())
      << body.dump();
  EXPECT_EQ(f.h->Get("labels"), J(R"({"env": "prod"})"));

  // Without labels there is no label call, and one read.
  EngineFixture bare;
  ASSERT_TRUE(StartRule(bare));
  ASSERT_TRUE(bare.h->Apply(J(R"({"name": "fr", "all_ports": false, "is_mirroring_collector": false})")));
  EXPECT_EQ(bare.Methods(), (Methods{"forwardingRules.create", "operations.get", "forwardingRules.get"}));
  EXPECT_EQ(bare.Sent("forwardingRules.create"), J(R"({"name": "fr", "loadBalancingScheme": "EXTERNAL"})"))
      << "switches turned off and an unset global access are not sent";
}

TEST(ForwardingRule, AFailedLabelCallAfterTheCreateKeepsTheRule) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  f.cloud->Script({.method = "forwardingRules.setLabels"}, Answer::Error(400, "bad labels", "invalid"));
  auto failed = f.h->Apply(J(kRuleWithLabels));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error adding labels to ComputeForwardingRule \"projects/p1/regions/r1/forwardingRules/fr\": "))
      << failed.error().Message();
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, kRuleId);

  // A label operation that never ends is waited for under its own words.
  EngineFixture slow;
  ASSERT_TRUE(StartRule(slow));
  slow.cloud->ScriptOperation({});
  slow.cloud->ScriptOperation({.never = true});
  json cfg = J(kRuleWithLabels);
  cfg["timeouts"] = {{"update", "1m"}};
  auto unfinished = slow.h->Apply(cfg);
  ASSERT_FALSE(unfinished);
  EXPECT_NE(unfinished.error().Message().find("Updating ComputeForwardingRule Labels"), std::string::npos)
      << unfinished.error().Message();
  ASSERT_TRUE(slow.h->Exists());
  EXPECT_EQ(slow.h->State()->id, kRuleId);
}

TEST(ForwardingRule, GlobalAccessIsSentWhenConfiguredAndPatchedOnItsOwn) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "fr", "allow_global_access": true})")));
  EXPECT_EQ(f.Sent("forwardingRules.create")["allowGlobalAccess"], true);

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "fr", "allow_global_access": false})")));
  EXPECT_EQ(Paths(f), (Methods{std::string("PATCH ") + kRulePath, std::string("GET ") + kRulePath}));
  EXPECT_EQ(f.Sent("forwardingRules.patch"), J(R"({"allowGlobalAccess": false})"));
  EXPECT_EQ(f.h->Get("allow_global_access"), false);

  EngineFixture off;
  ASSERT_TRUE(StartRule(off));
  ASSERT_TRUE(off.h->Apply(J(R"({"name": "fr", "allow_global_access": false})")));
  EXPECT_EQ(off.Sent("forwardingRules.create")["allowGlobalAccess"], false) << "a configured false is sent";
}

TEST(ForwardingRule, TargetThenLabelsAndRemovedLabelsSendTheFingerprintAlone) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  ASSERT_TRUE(f.h->Apply(J(kRuleWithLabels)));

  f.cloud->ClearRequests();
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "fr", "target": "targetPools/tp2", "labels": {"env": "dev"}})")));
  EXPECT_EQ(Paths(f), (Methods{std::string("POST ") + kRulePath + "/setTarget",
                               std::string("POST ") + kRulePath + "/setLabels", std::string("GET ") + kRulePath}));
  EXPECT_EQ(f.Sent("forwardingRules.setTarget"),
            (json{{"target", f.cloud->URL() + "compute/v1/projects/p1/regions/r1/targetPools/tp2"}}));
  EXPECT_EQ(f.Sent("forwardingRules.setLabels"), (json{{"labels", {{"env", "dev"}}}, {"labelFingerprint", fingerprint}}));

  // A refused label call comes after the target, which stays saved.
  f.cloud->Script({.method = "forwardingRules.setLabels"}, Answer::Error(400, "bad labels", "invalid"));
  auto failed = f.h->Apply(J(R"({"name": "fr", "target": "targetPools/tp3", "labels": {"env": "qa"}})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error updating ForwardingRule \"projects/p1/regions/r1/forwardingRules/fr\": "))
      << failed.error().Message();
  EXPECT_EQ(f.h->Attr("target"), "targetPools/tp3");
  EXPECT_EQ(f.h->Get("labels"), J(R"({"env": "dev"})"));

  const std::string current = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "fr", "target": "targetPools/tp3"})")));
  EXPECT_EQ(f.Sent("forwardingRules.setLabels"), (json{{"labelFingerprint", current}}));
  EXPECT_EQ(f.cloud->Resource(kRuleObject)->value("labels", json::object()), json::object());
}

TEST(ForwardingRule, TheRemovedVersionAndTheValidatorsRefuseBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  auto removed = f.h->Plan(J(R"({"name": "fr", "ip_version": "IPV4"})"));
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().Message().find("\"ip_version\": [REMOVED] ipVersion is not used for regional forwarding "
                                           "rules. Please remove this field if you are using it."),
            std::string::npos)
      << removed.error().Message();
  for (const char* bad : {R"({"name": "fr", "ip_protocol": "tcp"})", R"({"name": "fr", "ip_address": "10.0.0"})",
                          R"({"name": "fr", "ports": ["1", "2", "3", "4", "5", "6"]})",
                          R"({"name": "fr", "service_label": "Web"})",
                          R"({"name": "fr", "load_balancing_scheme": "INTERNAL_SELF_MANAGED"})"})
    EXPECT_FALSE(f.h->Plan(J(bad))) << bad;
  EXPECT_TRUE(f.h->Plan(J(R"({"name": "fr", "ports": ["1", "2", "3", "4", "5"], "ip_address": "10.0.0.1"})")));
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(ForwardingRule, AnswersInOtherSpellingsPlanNothing) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  const json cfg = J(R"({"name": "fr", "port_range": "80", "ip_protocol": "TCP", "backend_service": "bs",
                         "network": "net", "region": "r1"})");
  ASSERT_TRUE(f.h->Apply(cfg));
  json sent = f.Sent("forwardingRules.create");
  EXPECT_EQ(sent["region"], "projects/p1/global/regions/r1");
  EXPECT_EQ(sent["network"], "projects/p1/global/networks/net");
  EXPECT_EQ(sent["backendService"], f.cloud->URL() + "compute/v1/projects/p1/regions/r1/backendServices/bs")
      << "a bare name is the region's backend service of that name";
  json stored = *f.cloud->Resource(kRuleObject);
  stored["portRange"] = "80-80";
  stored["IPProtocol"] = "tcp";
  stored["backendService"] = "https://www.zentaraapis.com/compute/beta/projects/p1/regions/r1/backendServices/bs";
  stored["network"] = "https://www.zentaraapis.com/compute/v1/projects/p1/global/networks/net";
  stored["region"] = "https://www.zentaraapis.com/compute/v1/projects/p1/regions/r1";
  f.cloud->Put(kRuleObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Attr("backend_service"),
            "https://www.zentaraapis.com/compute/v1/projects/p1/regions/r1/backendServices/bs");
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  // Every form of the stored target names it; another region or pool does not.
  stored["target"] = "https://www.zentaraapis.com/compute/v1/projects/p1/regions/r1/targetPools/tp";
  f.cloud->Put(kRuleObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  for (const auto& [target, same] :
       {std::pair{"projects/p1/regions/r1/targetPools/tp", true}, std::pair{"regions/r1/targetPools/tp", true},
        std::pair{"targetPools/tp", true}, std::pair{"tp", true}, std::pair{"regions/r2/targetPools/tp", false},
        std::pair{"targetPools/other", false}, std::pair{"projects/p2/regions/r1/targetPools/tp", false}}) {
    json withTarget = cfg;
    withTarget["target"] = target;
    auto p = f.h->Plan(withTarget);
    ASSERT_TRUE(p) << target;
    EXPECT_EQ(p->Empty(), same) << target;
  }
}

TEST(ForwardingRule, ImportTakesWhatTheIdLacksFromTheProvider) {
  EngineFixture f;
  ASSERT_TRUE(StartRule(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "fr"})")));
  for (const char* id : {"projects/p1/regions/r1/forwardingRules/fr", "p1/r1/fr", "r1/fr", "fr"}) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, kRuleId) << id;
    EXPECT_EQ(f.h->Attr("name"), "fr") << id;
  }
}

}  // namespace
}  // namespace provider::lb_regional
