/*
 * Runs the zonal and the regional autoscaler through the same engine tests, so that a difference
 * between the two descriptors shows up as a failure of one kind. Each test builds a configuration
 * with Config, starts a fixture with its own fake service, and compares the request bodies sent or
 * the state read back. The stored record can be edited or removed directly, which stands for
 * changes made by the service or by someone else.
 */
#include "provider/instances/resource_compute_autoscaler.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"
#include "provider/instances/resource_compute_region_autoscaler.h"

namespace provider::instances {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// The extra members replace the defaults of the same name: Policy({{"min_replicas", 0}}) gives a
// minimum of 0 and keeps the maximum of 5. The result is a list of one, the shape the nested block
// has in a configuration.
json Policy(json extra = json::object()) {
  json p = {{"min_replicas", 1}, {"max_replicas", 5}};
  p.update(extra);
  return json::array({p});
}

// Both autoscalers, against the fake cloud's store of their collection; the
// update names its object in the query.
struct Kind {
  const core::ResourceDescriptor* d;
  const char* word;         // "zone" or "region"
  const char* location;     // its value
  const char* collection;   // below the compute root
};
const Kind kKinds[] = {
    {&kComputeAutoscaler, "zone", "z", "compute/v1/projects/p/zones/z/autoscalers/"},
    {&kComputeRegionAutoscaler, "region", "r", "compute/v1/projects/p/regions/r/autoscalers/"},
};

::testing::AssertionResult Start(EngineFixture& f, const Kind& k) {
  // The fake has to be told which query parameter names the object, and before it starts, because
  // the update URL ends at the collection and carries no name in its path.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.update_query = "autoscaler"; };
  // Zone and region are given as provider defaults, so Config can leave the location out.
  return f.Start(*k.d, {{"ComputeBasePath", "compute/v1/"}}, {{"zone", "z"}, {"region", "r"}});
}

json Config(const Kind& k, json extra = json::object()) {
  json c = {{"name", "a"}, {"target", "g"}, {"autoscaling_policy", Policy()}};
  // The zonal kind keeps the bare name "g", which its expander completes; the regional kind is
  // given a full link.
  if (std::string(k.word) == "region") c["target"] = "https://h/compute/v1/projects/p/regions/r/instanceGroupManagers/g";
  c.update(extra);
  return c;
}

TEST(AutoscalerTest, PolicyBounds) {
  struct Case {
    json policy;
    json sent;  // the expected members of autoscalingPolicy
  };
  // These cases pin which zeros are sent. A minimum of 0 goes out, while a maximum or cooldown of
  // 0, an empty metric type and a load balancing target of 0 are left out. The second case thus
  // sends just the minimum of 1, and the third sends no load balancing member at all.
  const Case cases[] = {
      {Policy({{"min_replicas", 0}}), {{"minNumReplicas", 0}, {"maxNumReplicas", 5}, {"coolDownPeriodSec", 60}}},
      {Policy({{"max_replicas", 0}, {"cooldown_period", 0}}), {{"minNumReplicas", 1}}},
      {Policy({{"load_balancing_utilization", {{{"target", 0}}}}}),
       {{"minNumReplicas", 1}, {"maxNumReplicas", 5}, {"coolDownPeriodSec", 60}}},
      {Policy({{"metric", {{{"name", "m"}, {"type", ""}}}}}),
       {{"minNumReplicas", 1},
        {"maxNumReplicas", 5},
        {"coolDownPeriodSec", 60},
        {"customMetricUtilizations", {{{"metric", "m"}}}}}},
  };
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      EngineFixture f;
      ASSERT_TRUE(Start(f, k));
      auto applied = f.h->Apply(Config(k, {{"autoscaling_policy", c.policy}}));
      ASSERT_TRUE(applied) << k.d->type << ": " << applied.error().Message();
      EXPECT_EQ(f.Sent("autoscalers.create")["autoscalingPolicy"], c.sent) << k.d->type << " " << c.policy.dump();
    }
  }
}

// A CPU target of 0 would be left out of the policy and planned again after
// every apply: the plan refuses it, before any request.
TEST(AutoscalerTest, ACpuTargetOfZeroIsRefusedAtPlan) {
  for (const Kind& k : kKinds) {
    for (double target : {0.0, -0.5}) {
      EngineFixture f;
      ASSERT_TRUE(Start(f, k));
      auto plan = f.h->Plan(Config(k, {{"autoscaling_policy", Policy({{"cpu_utilization", {{{"target", target}}}}})}}));
      ASSERT_FALSE(plan) << k.d->type << " " << target;
      // The message has to carry the full path of the field, so a user with several blocks can
      // tell which value was refused.
      EXPECT_NE(plan.error().Message().find("autoscaling_policy.0.cpu_utilization.0.target"), std::string::npos)
          << plan.error().Message();
      EXPECT_TRUE(f.cloud->Requests().empty()) << k.d->type;
    }
    // The counterpart with a valid target: 0.6 passes the plan and arrives unchanged, so the
    // refusals above are not caused by the block itself.
    EngineFixture f;
    ASSERT_TRUE(Start(f, k));
    auto applied = f.h->Apply(Config(k, {{"autoscaling_policy", Policy({{"cpu_utilization", {{{"target", 0.6}}}}})}}));
    ASSERT_TRUE(applied) << k.d->type << ": " << applied.error().Message();
    EXPECT_EQ(f.Sent("autoscalers.create")["autoscalingPolicy"]["cpuUtilization"], json({{"utilizationTarget", 0.6}}));
  }
}

TEST(AutoscalerTest, TargetAndLocationLinks) {
  EngineFixture zonal;
  ASSERT_TRUE(Start(zonal, kKinds[0]));
  ASSERT_TRUE(zonal.h->Apply(Config(kKinds[0], {{"zone", "z"}})));
  json sent = zonal.Sent("autoscalers.create");
  EXPECT_EQ(sent["target"], zonal.cloud->URL() + "compute/v1/projects/p/zones/z/instanceGroupManagers/g");
  EXPECT_EQ(sent["zone"], "projects/p/global/zones/z");

  EngineFixture regional;
  ASSERT_TRUE(Start(regional, kKinds[1]));
  ASSERT_TRUE(regional.h->Apply(Config(kKinds[1], {{"region", "r"}})));
  EXPECT_EQ(regional.Sent("autoscalers.create")["region"], "projects/p/global/regions/r");

  // The service answers with links, in another version too: they read back
  // in v1 form and plan no change.
  for (EngineFixture* f : {&zonal, &regional}) {
    // The loop holds just the fixture, so its address tells which kind it was started with.
    const Kind& k = f == &zonal ? kKinds[0] : kKinds[1];
    const std::string path = std::string(k.collection) + "a";
    json stored = *f->cloud->Resource(path);
    const std::string base = f->cloud->URL() + "compute/beta/projects/p/";
    stored[k.word] = base + (f == &zonal ? "zones/z" : "regions/r");
    stored["target"] = base + (f == &zonal ? "zones/z" : "regions/r") + "/instanceGroupManagers/g";
    f->cloud->Put(path, stored);
    ASSERT_TRUE(f->h->Refresh());
    const std::string want =
        torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/" + (f == &zonal ? "zones/z" : "regions/r");
    // The state keeps the full link while the configuration says "z" or "r"; the empty plan below
    // proves that the comparison accepts both forms.
    EXPECT_EQ(f->h->State()->attributes.at(k.word), want) << k.d->type;
    auto plan = f->h->Plan(Config(k, {{k.word, k.location}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << k.d->type;
  }
}

TEST(AutoscalerTest, AnUpdateIsOnePutOfTheWholeObject) {
  for (const Kind& k : kKinds) {
    EngineFixture f;
    ASSERT_TRUE(Start(f, k));
    ASSERT_TRUE(f.h->Apply(Config(k)));
    // Drops the requests of the create, so the single PUT counted below belongs to the second
    // apply.
    f.cloud->ClearRequests();
    auto applied = f.h->Apply(Config(k, {{"description", "busy hours"}}));
    ASSERT_TRUE(applied) << applied.error().Message();
    auto puts = f.Calls("autoscalers.update");
    ASSERT_EQ(puts.size(), 1u) << k.d->type;
    EXPECT_EQ(puts[0].http_method, "PUT");
    EXPECT_EQ(puts[0].query.find("autoscaler")->second, "a");
    json body = json::parse(puts[0].body);
    // Name and policy did not change, yet they must be in the body: the PUT replaces the object,
    // and a member left out would be lost.
    EXPECT_EQ(body["name"], "a");
    EXPECT_EQ(body["description"], "busy hours");
    EXPECT_EQ(body["autoscalingPolicy"]["minNumReplicas"], 1);
    EXPECT_EQ((*f.cloud->Resource(std::string(k.collection) + "a"))["description"], "busy hours");
  }
}

TEST(AutoscalerTest, DeleteOfAGoneAutoscalerSucceeds) {
  for (const Kind& k : kKinds) {
    EngineFixture f;
    ASSERT_TRUE(Start(f, k));
    ASSERT_TRUE(f.h->Apply(Config(k)));
    f.cloud->Remove(std::string(k.collection) + "a");
    platform::Status destroyed = f.h->Destroy();
    EXPECT_TRUE(destroyed) << k.d->type << ": " << destroyed.error().Message();
  }
}

TEST(AutoscalerTest, ImportFillsTheMissingParts) {
  struct Case {
    const Kind* k;
    const char* id;
    const char* want;
  };
  const Case cases[] = {
      {&kKinds[0], "p/z/a", "projects/p/zones/z/autoscalers/a"},
      {&kKinds[0], "z/a", "projects/p/zones/z/autoscalers/a"},
      {&kKinds[0], "a", "projects/p/zones/z/autoscalers/a"},
      {&kKinds[1], "p/r/a", "projects/p/regions/r/autoscalers/a"},
      {&kKinds[1], "a", "projects/p/regions/r/autoscalers/a"},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(Start(f, *c.k));
    ASSERT_TRUE(f.h->Apply(Config(*c.k)));
    // A second fixture has no state of its own. It receives a copy of the record the first one
    // created, so the id after the import can come only from the import text and the defaults.
    EngineFixture g;
    ASSERT_TRUE(Start(g, *c.k));
    g.cloud->Put(std::string(c.k->collection) + "a", *f.cloud->Resource(std::string(c.k->collection) + "a"));
    platform::Status imported = g.h->Import(c.id);
    ASSERT_TRUE(imported) << c.id << ": " << imported.error().Message();
    EXPECT_EQ(g.h->State()->id, c.want) << c.id;
  }
}

}  // namespace
}  // namespace provider::instances
