/*
 * Tests the firewall rule resource through the engine against a fake cloud. The priority is the
 * thread through all of them: it is part of the id and of the read, patch and delete addresses,
 * whether it comes from the configuration, the create answer or an import. The tests cover create,
 * masked updates, replacement and destroy, then a priority chosen by the service, then the import
 * shapes and the values that a plan refuses.
 */
#include "provider/hosting/resource_ambrin_firewall_rule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

// The service names a rule by its priority, the one it is given or one of
// its own.
::testing::AssertionResult StartAmbrinFirewallRule(EngineFixture& f) {
  return f.Start(kAmbrinFirewallRule, {{"AmbrinBasePath", "ambrin/v1/"}});
}

// A rule is written without an operation to wait for, so the trace goes from POST straight to GET
// with no poll between them.
TEST(AmbrinFirewallRule, CreatesWithoutWaitsAndMasksTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFirewallRule(f));
  const json rule = {{"source_range", "10.0.0.0/8"}, {"action", "ALLOW"}, {"priority", 100}};
  auto applied = f.h->Apply(rule);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud), ElementsAre("POST /ambrin/v1/apps/p/firewall/ingressRules",
                                                        "GET /ambrin/v1/apps/p/firewall/ingressRules/100"));
  EXPECT_EQ(f.Sent("ingressRules.create"), (json{{"sourceRange", "10.0.0.0/8"}, {"action", "ALLOW"}, {"priority", 100}}));
  EXPECT_EQ(f.h->State()->id, "apps/p/firewall/ingressRules/100");

  // Each mask uses the service's member names in the order of the field table: source_range and
  // action changed together give \"sourceRange,action\".
  const struct {
    json change;
    const char* mask;
  } updates[] = {
      {{{"description", "office"}}, "description"},
      {{{"source_range", "192.168.0.0/16"}, {"action", "DENY"}}, "sourceRange,action"},
  };
  json config = rule;
  for (const auto& u : updates) {
    // The changes add up. Starting again from the first rule would drop the description in the
    // second round, and the mask would then name it as well.
    config.update(u.change);
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().Message();
    auto patches = f.Calls("ingressRules.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].path, "/ambrin/v1/apps/p/firewall/ingressRules/100");
    EXPECT_EQ(core::Query(patches[0], "updateMask"), u.mask);
  }

  // Another priority is another rule.
  json moved = config;
  moved["priority"] = 200;
  // This is only a plan, so the state still holds rule 100, and that is the one the destroy below
  // deletes.
  auto replaced = f.h->Plan(moved);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_TRUE(replaced->RequiresNew());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(hostingtest::Trace(*f.cloud), ElementsAre("DELETE /ambrin/v1/apps/p/firewall/ingressRules/100"));
}

// Unset, the service's priority (from the create answer) names the rule:
// the id and every later address carry it.
TEST(AmbrinFirewallRule, AnUnsetPriorityIsTheServices) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFirewallRule(f));
  // The create answer gives the priority as the number 7, and the id is built from it.
  f.cloud->Script({.method = "ingressRules.create"}, Answer::JSON({{"priority", 7}, {"sourceRange", "1.2.3.4"},
                                                                  {"action", "DENY"}}));
  // The read after the create goes to address 7, so a rule is put there; it gives its priority as
  // text, to show that both forms are taken.
  f.cloud->Put("ambrin/v1/apps/p/firewall/ingressRules/7", {{"priority", "7"}, {"sourceRange", "1.2.3.4"},
                                                             {"action", "DENY"}});
  const json rule = {{"source_range", "1.2.3.4"}, {"action", "DENY"}};
  auto applied = f.h->Apply(rule);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The unset priority is left out of the body and is not sent as 0.
  EXPECT_EQ(f.Sent("ingressRules.create"), (json{{"sourceRange", "1.2.3.4"}, {"action", "DENY"}}));
  EXPECT_EQ(f.h->State()->id, "apps/p/firewall/ingressRules/7");
  EXPECT_EQ(f.h->Attr("priority"), "7") << "a decimal text is the integer";
  // The priority is computed when not configured, so the 7 in the state is no difference.
  auto plan = f.h->Plan(rule);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

TEST(AmbrinFirewallRule, ImportAndValidation) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinFirewallRule(f));
  f.cloud->Put("ambrin/v1/apps/p/firewall/ingressRules/5", {{"priority", 5}, {"sourceRange", "*"}, {"action", "ALLOW"}});
  // The shapes without a project take p, the project of the engine.
  for (const char* id : {"apps/p/firewall/ingressRules/5", "p/5", "5"}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "apps/p/firewall/ingressRules/5");
    EXPECT_EQ(f.h->Attr("priority"), "5");
  }
  // This fits the shape of project and priority, and fails when abc is turned into the integer the
  // field needs.
  auto bad = f.h->Import("p/abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "priority appears to be an integer, but abc cannot be parsed as an int");

  // The allowed actions are compared with their case, so \"allow\" is not ALLOW.
  auto lower = f.h->Plan({{"source_range", "*"}, {"action", "allow"}});
  ASSERT_FALSE(lower);
  EXPECT_THAT(lower.error().Message(), ::testing::HasSubstr("action"));

  // A 0 would not be sent, and the service would name the rule by a
  // priority of its own; the largest one is its default rule's.
  for (std::int64_t priority : {0LL, 2147483647LL}) {
    // The two values lie just outside the range at either end: 0 is one below 1, and 2147483647 is
    // one above 2147483646.
    auto refused = f.h->Plan({{"source_range", "*"}, {"action", "ALLOW"}, {"priority", priority}});
    ASSERT_FALSE(refused) << priority;
    EXPECT_THAT(refused.error().Message(),
                ::testing::HasSubstr(platform::Sprintf("expected priority to be in the range (1 - 2147483646), got %d",
                                                       priority)));
  }
}

}  // namespace
}  // namespace provider::hosting
