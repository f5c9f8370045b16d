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
  void SetUp() override { ASSERT_TRUE(f.Start(kBillingBudget, {{"BillingBasePath", "billing/v1beta1/"}})); }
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

  // A rename sends the whole budget again, without a mask; an empty filter
  // block sends the default credit treatment.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"display_name", "quarterly"}, {"budget_filter", {json::object()}}})));
  auto patches = f.Calls("budgets.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, "/billing/v1beta1/" + id);
  EXPECT_FALSE(patches[0].query.contains("updateMask"));
  EXPECT_EQ(json::parse(patches[0].body),
            json({{"budget",
                   {{"displayName", "quarterly"},
                    {"budgetFilter", {{"creditTypesTreatment", "INCLUDE_ALL_CREDITS"}}},
                    {"amount", amount},
                    {"thresholdRules", rules}}}}));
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
