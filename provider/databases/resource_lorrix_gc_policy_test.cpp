/*
 * Drives the policy resource through plan, apply, refresh and destroy against a fake table
 * service, then checks the id, the error text, the calls the fake received and the rule it holds.
 * The fixture gives each test a table t with families f and g: f is the default target, and g
 * shows that other families are left alone or serves as the new target of a replacement. A failure
 * is queued with FailNext right before the step meant to hit it, since it applies to the next call
 * of that method.
 */
#include "provider/databases/resource_lorrix_gc_policy.h"

#include <gtest/gtest.h>

#include "provider/databases/lorrix_table_test_support.h"

namespace provider::databases {
namespace {

using namespace lorrixtest;
using platform::vz::Value;

class LorrixGCPolicyTest : public LorrixTableTypeTest {
 protected:
  void SetUp() override {
    // The table has to be there before a policy is applied: creating a policy only modifies a
    // family that exists, it adds neither table nor family.
    Start("zentara_lorrix_gc_policy", resourceLorrixGCPolicy);
    Put("t", {"f", "g"});
  }

  // A policy of family f of table t with the given rule fields.
  static Value Policy(Value rule) {
    Value config = {{"instance_name", "i"}, {"table", "t"}, {"column_family", "f"}};
    // The rule is merged last and wins over the defaults, so a test can also redirect the policy,
    // for instance with {"column_family", "g"} or a full instance name.
    config.update(rule);
    return config;
  }
  // Both rule fields are lists of blocks, so Days(7) gives a list with the single block {"days":
  // 7}.
  static Value Days(int n) { return Value::array({{{"days", n}}}); }
  static Value Versions(int n) { return Value::array({{{"number", n}}}); }

  // The rule the fake holds for family `family` of table t.
  std::optional<std::string> Rule(const std::string& family) const {
    // Three results must be kept apart: no value for a family that never got a rule, an empty text
    // for one whose policy was deleted, and the rule's text otherwise.
    auto table = fake.GetTable("p", "i", "t");
    for (const auto& f : table ? table->families : std::vector<TableFake::Family>{})
      if (f.name == family) return f.rule;
    // Reached when the table or the family is missing; a text of its own keeps that from passing
    // as a family without a rule.
    return "(no family)";
  }
};

TEST_F(LorrixGCPolicyTest, TheIdIsTheRuleTheServiceReports) {
  const struct {
    Value rule;
    std::string id;  // or the error
    bool fails = false;
  } cases[] = {
      {{{"max_age", Days(30)}}, "age() > 30d"},
      {{{"max_age", Days(7)}, {"max_version", Versions(2)}, {"mode", "UNION"}}, "(age() > 7d || versions() > 2)"},
      {{{"max_age", Days(7)}, {"max_version", Versions(2)}, {"mode", "INTERSECTION"}},
       "(age() > 7d && versions() > 2)"},
      {{{"max_version", Versions(3)}, {"mode", "UNION"}}, "(versions() > 3)"},
      // Only the first block of a list counts.
      {{{"max_age", Value::array({{{"days", 2}}, {{"days", 5}}})}}, "age() > 2d"},
      {{{"max_age", Days(7)}, {"max_version", Versions(2)}}, "If multiple policies are set, mode can't be empty", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.dump());
    // Without a state the apply is a plain create, and the fresh table drops the rule of the
    // previous case; otherwise the calls and rules checked below would mix with older ones.
    h->SetState(std::nullopt);
    ASSERT_TRUE(fake.PutTable({"p", "i", "t", {{"f"}, {"g"}}}));
    fake.ClearCalls();
    auto applied = h->Apply(Policy(c.rule));
    if (c.fails) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().What(), c.id);
      EXPECT_TRUE(fake.Methods().empty()) << "a rule that cannot be built sends nothing";
      EXPECT_FALSE(h->Exists());
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(h->State()->id, c.id);
    EXPECT_EQ(h->Attr("project"), "p");
    // One call sets the rule and two read the table. The first of these reads fails with its own
    // error text, which a later test checks.
    EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"ModifyColumnFamilies", "GetTable", "GetTable"}));
    EXPECT_EQ(Rule("g"), std::nullopt) << "the other family is left alone";
    // Every field replaces the policy, so a difference left over after an apply would replace it
    // again on every run.
    auto plan = h->Plan(Policy(c.rule));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty());
  }
}

TEST_F(LorrixGCPolicyTest, PlanRefusesAPolicyWithoutARule) {
  // A mode only joins rules and is none itself, so it cannot stand alone.
  auto plan = h->Plan(Policy({{"mode", "UNION"}}));
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error().What().find("\"max_age\": one of `max_age,max_version` must be specified"),
            std::string::npos)
      << plan.error().What();
  plan = h->Plan(Policy({{"max_age", Days(1)}, {"mode", "union"}}));
  ASSERT_FALSE(plan) << "the mode is case-sensitive";
  // Any change replaces the policy: the old family loses its rule, the new
  // one gets it.
  ASSERT_TRUE(h->Apply(Policy({{"max_age", Days(1)}})));
  for (Value changed : {Policy({{"max_age", Days(2)}}), Policy({{"max_age", Days(1)}, {"column_family", "g"}})}) {
    plan = h->Plan(changed);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew()) << changed.dump();
  }
  ASSERT_TRUE(h->Apply(Policy({{"max_age", Days(1)}, {"column_family", "g"}})));
  // The replacement removes the rule from f and sets it on g, where one day is stored as 24 * 3600
  // = 86400 seconds.
  EXPECT_EQ(Rule("f"), "");
  EXPECT_EQ(Rule("g"), "max_age { seconds: 86400 }");
  EXPECT_EQ(h->State()->id, "age() > 1d");
}

TEST_F(LorrixGCPolicyTest, ACreateWithoutItsFamilyOrTableFailsWithoutAnId) {
  auto applied = h->Apply(Policy({{"max_age", Days(1)}, {"column_family", "nope"}}));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(),
            "rpc error: code = NotFound desc = Column family nope not found in table projects/p/instances/i/tables/t.");
  EXPECT_FALSE(h->Exists());

  // The rule is set but the table cannot be read back.
  fake.FailNext("GetTable", Code::kUnavailable, "try later");
  applied = h->Apply(Policy({{"max_age", Days(1)}}));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(),
            "Error retrieving table. Could not find t in i. rpc error: code = Unavailable desc = try later");
  // The id is the rule as the service reports it, so without the read-back there is none to store,
  // even though the rule is already set on f.
  EXPECT_FALSE(h->Exists());
  EXPECT_EQ(Rule("f"), "max_age { seconds: 86400 }");
}

TEST_F(LorrixGCPolicyTest, ReadFollowsTheReportedRuleAndClearsTheIdOnlyWhenTheTableIsGone) {
  Value config = Policy({{"instance_name", "projects/p/instances/i"}, {"max_age", Days(1)}});
  ASSERT_TRUE(h->Apply(config));
  // The state holds the short name although the configuration gives the full one.
  EXPECT_EQ(h->Attr("instance_name"), "i");
  auto plan = h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << "the full instance name and its id are one instance";

  // The rule changes behind the resource's back: 129600 seconds are 36 hours, not a whole number
  // of days, so the id is written in hours.
  Put("t", {"f=max_age { seconds: 129600 }", "g"});
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->State()->id, "age() > 36h");

  fake.FailNext("GetTable", Code::kUnavailable, "try later");
  auto st = h->Refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Error retrieving table. rpc error: code = Unavailable desc = try later");
  // A failed refresh must leave the last known id, or a passing outage would make the policy look
  // deleted.
  EXPECT_EQ(h->State()->id, "age() > 36h");

  fake.FailNext("GetTable", Code::kNotFound, "Table projects/p/instances/i/tables/t not found.");
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());
}

TEST_F(LorrixGCPolicyTest, DeleteLeavesTheFamilyWithTheEmptyRule) {
  ASSERT_TRUE(h->Apply(Policy({{"max_version", Versions(2)}})));
  // Copied by value, because the destroy clears the harness state and the second half needs it
  // back.
  const platform::vz::InstanceState stored = *h->State();
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
  // Empty text, not the missing value of a family that never had a rule.
  EXPECT_EQ(Rule("f"), "");
  EXPECT_EQ(Families("t"), (std::vector<std::string>{"f", "g"}));

  // A table that is gone has no rule left to remove; other failures stay.
  h->SetState(stored);
  fake.FailNext("ModifyColumnFamilies", Code::kPermissionDenied, "denied");
  auto st = h->Destroy();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "rpc error: code = PermissionDenied desc = denied");
  EXPECT_TRUE(h->Exists());
  fake.FailNext("ModifyColumnFamilies", Code::kNotFound, "Table projects/p/instances/i/tables/t not found.");
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
}

}  // namespace
}  // namespace provider::databases
