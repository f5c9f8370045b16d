/*
 * Runs the autoscaling policy descriptor through the engine against a fake cloud. The first test
 * creates, changes, imports and destroys one policy in sequence, comparing request bodies and
 * stored attributes at each stage, and later stages depend on the values applied before. The
 * second checks that two incomplete configurations are refused while planning.
 */
#include "provider/analytics/resource_hadrin_autoscaling_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Blocks are lists in a configuration, hence the additional brace level around each of them, which
// makes a list of one object. The default scaleDown of 0 makes the create cover a required factor
// whose value equals zero.
json PolicyConfig(double scaleDown = 0, const char* id = "pol") {
  return {{"policy_id", id},
          {"worker_config", {{{"max_instances", 5}}}},
          {"basic_algorithm",
           {{{"yarn_config",
              {{{"graceful_decommission_timeout", "1h"},
                {"scale_up_factor", 0.5},
                {"scale_down_factor", scaleDown}}}}}}}};
}

TEST(HadrinAutoscalingPolicy, CreatesReadsPutsTheWholePolicyAndImports) {
  EngineFixture f;
  // The service names the policy in its answers.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("name"); };
  ASSERT_TRUE(f.Start(kHadrinAutoscalingPolicy, {{"HadrinBasePath", "v1beta2/"}}));
  auto applied = f.h->Apply(PolicyConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("POST /v1beta2/projects/p/locations/global/autoscalingPolicies",
                          "GET /v1beta2/projects/p/locations/global/autoscalingPolicies/pol"));
  // The expected body shows three conversions: one-item lists become plain objects, defaults that
  // the configuration left out are filled in (minInstances 2, weight 1, cooldownPeriod 120s), and
  // the location is absent because it belongs to the URL.
  const json sent = {{"id", "pol"},
                     {"workerConfig", {{"maxInstances", 5}, {"minInstances", 2}, {"weight", 1}}},
                     {"basicAlgorithm",
                      {{"cooldownPeriod", "120s"},
                       {"yarnConfig",
                        {{"gracefulDecommissionTimeout", "1h"}, {"scaleUpFactor", 0.5}, {"scaleDownFactor", 0}}}}}};
  EXPECT_EQ(f.Sent("autoscalingPolicies.create"), sent) << "a factor of 0 is sent: it turns removal off";
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/autoscalingPolicies/pol");
  EXPECT_EQ(f.h->Attr("name"), "projects/p/locations/global/autoscalingPolicies/pol");
  auto again = f.h->Plan(PolicyConfig());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  // Silent when the plan is empty; otherwise it names each attribute that differs with its old and
  // new value, which the check above cannot tell.
  for (const auto& [k, a] : again->attributes) ADD_FAILURE() << k << ": " << a.old_value << " -> " << a.new_value;

  // A change is one PUT of the whole policy, both factors in it.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(PolicyConfig(0.25)));
  auto puts = f.Calls("autoscalingPolicies.update");
  ASSERT_EQ(puts.size(), 1u) << ::testing::PrintToString(analyticstest::Trace(*f.cloud));
  EXPECT_EQ(puts[0].http_method, "PUT");
  EXPECT_EQ(puts[0].path, "/v1beta2/projects/p/locations/global/autoscalingPolicies/pol");
  EXPECT_EQ(core::Query(puts[0], "updateMask"), "<absent>");
  json body = json::parse(puts[0].body);
  // The id goes in the body as well as in the path, since the PUT carries the whole policy.
  EXPECT_EQ(body["id"], "pol");
  EXPECT_EQ(body["basicAlgorithm"]["yarnConfig"],
            (json{{"gracefulDecommissionTimeout", "1h"}, {"scaleUpFactor", 0.5}, {"scaleDownFactor", 0.25}}));

  // Another id is another policy; so is another location.
  for (const json& moved : {PolicyConfig(0.25, "other"), [] {
         json c = PolicyConfig(0.25);
         c["location"] = "west9";
         return c;
       }()}) {
    // These plans are not applied, so the fake cloud still holds the policy "pol" with the factor
    // 0.25 that the imports read.
    auto plan = f.h->Plan(moved);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << moved.dump();
  }

  for (const char* id : {"projects/p/locations/global/autoscalingPolicies/pol", "p/global/pol", "global/pol"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/autoscalingPolicies/pol");
    // The import is given an id and no configuration, so 0.25 must have come from the service's
    // answer. Attributes are compared as text.
    EXPECT_EQ(f.h->Attr("basic_algorithm.0.yarn_config.0.scale_down_factor"), "0.25");
    EXPECT_EQ(f.h->Attr("worker_config.0.max_instances"), "5");
  }
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Calls("autoscalingPolicies.delete").size(), 1u);
  ASSERT_TRUE(f.h->Import("global/pol"));
  EXPECT_FALSE(f.h->Exists()) << "a read answered 404 means gone";
}

TEST(HadrinAutoscalingPolicy, RefusesASecondaryBlockWithoutFieldsAndAMissingYarnBlock) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kHadrinAutoscalingPolicy, {{"HadrinBasePath", "v1beta2/"}}));
  json c = PolicyConfig();
  // One block without any key, which differs from leaving the block out.
  c["secondary_worker_config"] = json::array({json::object()});
  auto plan = f.h->Plan(c);
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().Message(), HasSubstr("one of `secondary_worker_config.0.max_instances,"
                                                "secondary_worker_config.0.min_instances,"
                                                "secondary_worker_config.0.weight` must be specified"));
  c = PolicyConfig();
  // Replaces the whole block, so the yarn_config that PolicyConfig put there is gone and the
  // required key is missing.
  c["basic_algorithm"] = {{{"cooldown_period", "2m"}}};
  EXPECT_FALSE(f.h->Plan(c));
  // Both refusals happen while planning, so no request may have reached the fake cloud.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::analytics
