#include "provider/projects/resource_billing_budget.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;

std::string Changed(const platform::vz::InstanceDiff& plan) {
  std::string out;
  for (const auto& [key, diff] : plan.attributes) out += key + " ";
  return out;
}

class Budget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service keeps the budget as it was sent, under "budget"; a masked
    // update sets the members its mask names inside it.
    f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.update_wrapper = "budget"; };
    ASSERT_TRUE(f.Start(kBillingBudget, {{"BillingBasePath", "billing/v1beta1/"}}));
  }
  static json Config(json extra = json::object()) {
    json c = {{"billing_account", "B"},
              {"display_name", "monthly"},
              {"amount", {{{"specified_amount", {{{"currency_code", "EUR"}, {"units", "100"}, {"nanos", 0}}}}}}},
              {"threshold_rules", {{{"threshold_percent", 0}}, {{"threshold_percent", 0.9}, {"spend_basis", "FORECASTED_SPEND"}}}}};
    c.update(extra);
    return c;
  }
  std::string Stored() const { return "billing/v1beta1/" + f.h->State()->id; }
  EngineFixture f;
};

TEST_F(Budget, TheBodyWrapsTheBudgetAndLeavesOutEmptyMembers) {
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("budgets.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/billing/v1beta1/billingAccounts/B/budgets");
  json rules = json::parse(R"([{"thresholdPercent":0,"spendBasis":"CURRENT_SPEND"},
                              {"thresholdPercent":0.9,"spendBasis":"FORECASTED_SPEND"}])");
  json amount = {{"specifiedAmount", {{"currencyCode", "EUR"}, {"units", "100"}}}};
  EXPECT_EQ(json::parse(creates[0].body),
            json({{"budget", {{"displayName", "monthly"}, {"amount", amount}, {"thresholdRules", rules}}}}));
  const std::string id = f.h->State()->id;
  EXPECT_TRUE(id.starts_with("billingAccounts/B/budgets/")) << id;
  EXPECT_EQ(f.h->Attr("name"), id);
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << Changed(*plan);

  // A rename sends the whole budget again, with a mask of what changed; an
  // empty filter block sends the default credit treatment.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"display_name", "quarterly"}, {"budget_filter", {json::object()}}})));
  auto patches = f.Calls("budgets.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, "/billing/v1beta1/" + id);
  ASSERT_TRUE(patches[0].query.contains("updateMask"));
  EXPECT_EQ(patches[0].query.find("updateMask")->second, "displayName,budgetFilter");
  EXPECT_EQ(json::parse(patches[0].body),
            json({{"budget",
                   {{"displayName", "quarterly"},
                    {"budgetFilter", {{"creditTypesTreatment", "INCLUDE_ALL_CREDITS"}}},
                    {"amount", amount},
                    {"thresholdRules", rules}}}}));
}

// A service that keeps what an update leaves empty unless the mask names
// it: an emptied project list and a removed notification rule are gone from
// the budget, and the configuration settles.
TEST_F(Budget, AnEmptiedListAndARemovedRuleAreClearedOnTheBudget) {
  const json filtered = Config({{"budget_filter", {{{"projects", {"projects/p1", "projects/p2"}}}}},
                                {"all_updates_rule", {{{"pubsub_topic", "projects/p/topics/t"}}}}});
  ASSERT_TRUE(f.h->Apply(filtered));
  ASSERT_EQ((*f.cloud->Resource(Stored()))["budget"]["budgetFilter"]["projects"].size(), 2u);

  const json emptied = Config({{"budget_filter", {json::object()}}});
  auto applied = f.h->Apply(emptied);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto patches = f.Calls("budgets.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].query.find("updateMask")->second, "budgetFilter,allUpdatesRule");
  const json held = (*f.cloud->Resource(Stored()))["budget"];
  EXPECT_EQ(held["budgetFilter"], (json{{"creditTypesTreatment", "INCLUDE_ALL_CREDITS"}})) << held;
  EXPECT_FALSE(held.contains("allUpdatesRule")) << held;
  EXPECT_EQ(held["displayName"], "monthly") << "a member the mask leaves out stays";
  auto plan = f.h->Plan(emptied);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << Changed(*plan);
}

TEST_F(Budget, NanosAsTextAnAnswerWithoutTheBudgetAndImportByName) {
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string id = f.h->State()->id;
  json stored = *f.cloud->Resource(Stored());
  stored["budget"]["amount"]["specifiedAmount"]["nanos"] = "5";
  f.cloud->Put(Stored(), stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("amount.0.specified_amount.0.nanos"), "5");

  // No budget in the answer: the stored budget stays.
  f.cloud->Put(Stored(), {{"name", id}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("display_name"), "monthly");
  EXPECT_EQ(f.h->Attr("amount.0.specified_amount.0.nanos"), "5");
  stored["budget"]["amount"]["specifiedAmount"].erase("nanos");
  f.cloud->Put(Stored(), stored);

  // An import by the full name, or after a project and a blank, learns the
  // account from the name: the same configuration plans nothing.
  for (const std::string& in : {id, "p " + id}) {
    SCOPED_TRACE(in);
    auto imported = f.h->Import(in);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("billing_account"), "B");
    auto plan = f.h->Plan(Config());
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << Changed(*plan);
  }

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.cloud->Resource("billing/v1beta1/" + id));
  ASSERT_TRUE(f.h->Import(id));
  EXPECT_TRUE(f.h->Destroy()) << "already gone";
}

}  // namespace
}  // namespace provider::projects
