/*
 * Runs the global forwarding rule's descriptor through the engine against a fake cloud and checks
 * both the requests sent and the state kept. The usual path is to apply a configuration, overwrite
 * the stored object or script an error, refresh, then plan or apply again. The fake cloud keeps
 * its record of requests between steps, so a test that looks at one step's traffic clears it
 * first.
 */
#include "provider/lb_regional/resource_compute_global_forwarding_rule.h"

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

// Key of the stored object in the fake cloud: the request path without its leading slash, so the
// two constants have to change together.
constexpr const char* kGlobalRuleObject = "compute/v1/projects/p1/global/forwardingRules/gr";
constexpr const char* kGlobalRulePath = "/compute/v1/projects/p1/global/forwardingRules/gr";

::testing::AssertionResult StartGlobalRule(EngineFixture& f) {
  return lb_global::lbtest::StartCompute(f, kComputeGlobalForwardingRule);
}

// A configuration with one metadata filter of `labels` filter labels.
json GlobalRuleWithFilters(int labels, std::string criteria = "MATCH_ANY") {
  // A count of 0 leaves filter_labels as an empty array, which is a different case from the
  // missing key tested further down.
  json filter = {{"filter_match_criteria", criteria}, {"filter_labels", json::array()}};
  for (int i = 0; i < labels; ++i)
    filter["filter_labels"].push_back({{"name", "k" + std::to_string(i)}, {"value", "v"}});
  return {{"name", "gr"},
          {"target", "projects/p1/global/targetHttpProxies/hp"},
          {"load_balancing_scheme", "INTERNAL_SELF_MANAGED"},
          {"metadata_filters", json::array({filter})}};
}

// Labels travel twice: once in the create body and again through setLabels, after the create's
// operation and a first read.
TEST(GlobalForwardingRule, TheTargetGoesAsWrittenAndLabelsFollowTheCreate) {
  EngineFixture f;
  ASSERT_TRUE(StartGlobalRule(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "gr", "target": "hp", "labels": {"env": "prod"}, "ip_version": "IPV6"})")));
  // loadBalancingScheme was not configured; "EXTERNAL" is the field's default and is sent.
  EXPECT_EQ(f.Sent("forwardingRules.create"),
            J(R"({"name": "gr", "target": "hp", "labels": {"env": "prod"}, "ipVersion": "IPV6",
                  "loadBalancingScheme": "EXTERNAL"})"));
  EXPECT_EQ(f.Methods(), (Methods{"forwardingRules.create", "operations.get", "forwardingRules.get",
                                  "forwardingRules.setLabels", "operations.get", "forwardingRules.get"}));
  EXPECT_EQ(f.Calls("forwardingRules.setLabels").at(0).path, std::string(kGlobalRulePath) + "/setLabels");
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/forwardingRules/gr");

  // The service answers the full link: the bare name, as sent, and a path
  // from "projects/" on name it; another proxy does not.
  json stored = *f.cloud->Resource(kGlobalRuleObject);
  // Overwriting the stored target and refreshing puts the full link into state, so the plans below
  // compare each spelling with the link and not with what was sent.
  stored["target"] = "https://www.zentaraapis.com/compute/v1/projects/p1/global/targetHttpProxies/hp";
  f.cloud->Put(kGlobalRuleObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto bare = f.h->Plan(J(R"({"name": "gr", "target": "hp", "labels": {"env": "prod"}, "ip_version": "IPV6"})"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Empty());
  // The final name is the same "hp" but the collection is targetHttpsProxies, so the comparison
  // must see a change.
  auto other = f.h->Plan(J(R"({"name": "gr", "target": "global/targetHttpsProxies/hp", "labels": {"env": "prod"},
                               "ip_version": "IPV6"})"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->Empty());
  auto linked = f.h->Plan(J(R"({"name": "gr", "target": "projects/p1/global/targetHttpProxies/hp",
                                "labels": {"env": "prod"}, "ip_version": "IPV6"})"));
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->Empty());

  EngineFixture plain;
  ASSERT_TRUE(StartGlobalRule(plain));
  ASSERT_TRUE(plain.h->Apply(J(R"({"name": "gr", "target": "hp"})")));
  EXPECT_TRUE(plain.Calls("forwardingRules.setLabels").empty());
}

// Update groups run in table order and the result of each is saved, so a failure in the second
// leaves the first one's change in state.
TEST(GlobalForwardingRule, LabelsGoBeforeTheTargetAndStaySavedWhenTheTargetFails) {
  EngineFixture f;
  ASSERT_TRUE(StartGlobalRule(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "gr", "target": "hp", "labels": {"env": "prod"}})")));

  // Drops the create's requests so that the path list below holds this update alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "gr", "target": "hp2", "labels": {"env": "dev"}})")));
  EXPECT_EQ(Paths(f), (Methods{std::string("POST ") + kGlobalRulePath + "/setLabels",
                               std::string("POST ") + kGlobalRulePath + "/setTarget",
                               std::string("GET ") + kGlobalRulePath}));
  EXPECT_EQ(f.Sent("forwardingRules.setTarget"), J(R"({"target": "hp2"})"));

  f.cloud->Script({.method = "forwardingRules.setTarget"}, Answer::Error(400, "no such proxy", "invalid"));
  auto failed = f.h->Apply(J(R"({"name": "gr", "target": "hp3", "labels": {"env": "qa"}})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error updating GlobalForwardingRule \"projects/p1/global/forwardingRules/gr\": "))
      << failed.error().Message();
  // State now mixes new and old: the labels are the "qa" just sent, while the target stays "hp2"
  // from the last good update. Saving "hp3" would hide the pending change from the next plan.
  EXPECT_EQ(f.h->Get("labels"), J(R"({"env": "qa"})"));
  EXPECT_EQ(f.h->Attr("target"), "hp2");

  // The labels call changed the fingerprint; a refresh learns it.
  ASSERT_TRUE(f.h->Refresh());
  const std::string current = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "gr", "target": "hp3"})")));
  // Dropping the labels from the configuration sends the fingerprint alone: the emptied member is
  // left out of the body, as omit_emptied asks.
  EXPECT_EQ(f.Sent("forwardingRules.setLabels"), (json{{"labelFingerprint", current}}));
}

TEST(GlobalForwardingRule, VersionAndFiltersAreCheckedBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartGlobalRule(f));
  EXPECT_FALSE(f.h->Plan(J(R"({"name": "gr", "target": "hp", "ip_version": "ipv6"})")));
  EXPECT_TRUE(f.h->Plan(J(R"({"name": "gr", "target": "hp", "ip_version": ""})")));
  EXPECT_FALSE(f.h->Plan(J(R"({"name": "gr"})"))) << "the target is required";
  // The limits are probed on both sides: 1 and 64 labels pass, 0 and 65 fail. The criteria accept
  // neither an empty nor a lower-case form.
  const struct {
    json config;
    bool ok;
  } cases[] = {
      {GlobalRuleWithFilters(1), true},
      {GlobalRuleWithFilters(64, "MATCH_ALL"), true},
      {GlobalRuleWithFilters(65), false},
      {GlobalRuleWithFilters(0), false},
      {GlobalRuleWithFilters(1, ""), false},
      {GlobalRuleWithFilters(1, "match_any"), false},
  };
  for (const auto& c : cases) {
    auto plan = f.h->Plan(c.config);
    EXPECT_EQ(bool(plan), c.ok) << c.config["metadata_filters"].dump();
  }
  json noLabels = GlobalRuleWithFilters(1);
  noLabels["metadata_filters"][0].erase("filter_labels");
  EXPECT_FALSE(f.h->Plan(noLabels));
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(GlobalForwardingRule, FiltersGoAsObjectsAndEmptyOnesInAnAnswerAreDropped) {
  EngineFixture f;
  ASSERT_TRUE(StartGlobalRule(f));
  const json cfg = GlobalRuleWithFilters(2);
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("forwardingRules.create")["metadataFilters"],
            J(R"([{"filterMatchCriteria": "MATCH_ANY",
                   "filterLabels": [{"name": "k0", "value": "v"}, {"name": "k1", "value": "v"}]}])"));

  json stored = *f.cloud->Resource(kGlobalRuleObject);
  // Empty {} entries surround the real filter and split its two labels. The read has to drop them,
  // or the lists would no longer line up with the configuration and the plan would show a change.
  stored["metadataFilters"] = J(R"([{}, {"filterMatchCriteria": "MATCH_ANY",
                                         "filterLabels": [{"name": "k0", "value": "v"}, {}, {"name": "k1", "value": "v"}]},
                                     {}])");
  f.cloud->Put(kGlobalRuleObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("metadata_filters"), cfg["metadata_filters"]);
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  json changed = cfg;
  // One value inside the second label is enough: ForceNew on the nested field carries up to the
  // whole rule.
  changed["metadata_filters"][0]["filter_labels"][1]["value"] = "w";
  auto replaced = f.h->Plan(changed);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew()) << "a filter change replaces the rule";
}

TEST(GlobalForwardingRule, ImportTakesTheProvidersProjectWhereTheIdGivesNone) {
  EngineFixture f;
  ASSERT_TRUE(StartGlobalRule(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "gr", "target": "hp"})")));
  for (const char* id : {"projects/p1/global/forwardingRules/gr", "p1/gr", "gr"}) {
    // Clearing the state first makes sure that the id and target checked below come from this
    // import and not from the apply or the previous round.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    // The three spellings end in the same full id, because it is built from the descriptor's
    // template and not copied from the import argument.
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/forwardingRules/gr") << id;
    EXPECT_EQ(f.h->Attr("target"), "hp") << id;
  }
}

}  // namespace
}  // namespace provider::lb_regional
