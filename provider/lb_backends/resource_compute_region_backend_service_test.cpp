/*
 * Runs the regional backend service through plan, apply, refresh, import and destroy against a
 * fake cloud, then checks the errors returned and the requests the cloud recorded. The fixture
 * starts an engine with default region r1 for each test, and the small builders supply a minimal
 * configuration that a case extends or overrides. Plan tests expect a refusal before a request is
 * recorded, while apply tests read back the JSON body that was sent. The request record builds up
 * within a test, so steps that count or list requests after earlier traffic clear it first.
 */
#include "provider/lb_backends/resource_compute_region_backend_service.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;

// Key of the object in the fake cloud: the base path followed by the resource id, without the
// leading slash that recorded request paths carry.
constexpr const char* kRegionBackendServiceObject = "compute/v1/projects/p/regions/r1/backendServices/rbs1";
constexpr const char* kRegionBackendServiceHealthCheck = "projects/p/regions/r1/healthChecks/hc1";
constexpr const char* kGroupA = "projects/p/zones/r1-a/instanceGroups/a";
constexpr const char* kGroupB = "projects/p/zones/r1-a/instanceGroups/b";

// The log member is built before the constructor body sets VZ_LOG and destroyed after the
// destructor body unsets it, so the capture spans the whole time tracing is on. Keep an instance
// in a scope of its own, or the variable stays set for later steps.
struct RegionBackendServiceDebugLog {
  RegionBackendServiceDebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~RegionBackendServiceDebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

// Keys in extra are merged last, so they win over the group given here.
json RegionBackendServiceBackend(std::string group, json extra = json::object()) {
  json b = {{"group", std::move(group)}};
  b.update(extra);
  return b;
}

// The merge replaces whole top-level keys: passing "health_checks" swaps the entire list rather
// than adding to it, which the two-check test relies on.
json Config(json extra = json::object()) {
  json cfg = {{"name", "rbs1"}, {"health_checks", {kRegionBackendServiceHealthCheck}}};
  cfg.update(extra);
  return cfg;
}

// Used in failure messages, to show which attributes a plan wanted to change.
std::string Keys(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [key, attr] : diff.attributes) out += key + " ";
  return out;
}

class RegionBackendServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so tests can use the fixture without
  // checking that it started.
  void SetUp() override {
    ASSERT_TRUE(f.Start(kComputeRegionBackendService, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  }
  // Whole recorded requests, for checks on the path, the HTTP method or the number of calls; Sent
  // gives the JSON body alone.
  std::vector<torvane_testing::fakecloud::Recorded> Writes(std::string_view verb) const {
    return f.Calls("backendServices." + std::string(verb));
  }
  json Sent(std::string_view verb) const { return f.Sent("backendServices." + std::string(verb)); }
  EngineFixture f;
};

TEST_F(RegionBackendServiceTest, PlanAppliesTheSchemeRules) {
  struct Case {
    json scheme;  // null: left to its default
    json backends;
    std::string error;  // empty: accepted
  };
  // The cases pin the edges of both rules. An empty scheme string counts as non-INTERNAL, unlike
  // an omitted one. One scaler of 1.0 beside an unset one is enough, since the sum is then above
  // 0. An empty backend list passes under either rule. Single backends are wrapped in json::array
  // so that they stay a list of one.
  const Case cases[] = {
      {nullptr, json::array({RegionBackendServiceBackend(kGroupA, {{"balancing_mode", "CONNECTION"}})}), ""},
      {"INTERNAL",
       {RegionBackendServiceBackend(kGroupA), RegionBackendServiceBackend(kGroupB, {{"max_rate_per_instance", 0.5}})},
       "\"max_rate_per_instance\" cannot be set for INTERNAL backend service, found value 0.5"},
      {"INTERNAL_MANAGED",
       {RegionBackendServiceBackend(kGroupA), RegionBackendServiceBackend(kGroupB)},
       "non-INTERNAL backend service must have at least one non-zero capacity_scaler for backends"},
      {"INTERNAL_MANAGED", {RegionBackendServiceBackend(kGroupA), RegionBackendServiceBackend(kGroupB, {{"capacity_scaler", 1.0}})}, ""},
      {"", json::array({RegionBackendServiceBackend(kGroupA, {{"capacity_scaler", 1.0}})}), ""},
      {"", json::array({RegionBackendServiceBackend(kGroupA)}), "non-INTERNAL backend service must have at least one non-zero capacity_scaler for backends"},
      {"INTERNAL", json::array(), ""},
      {"INTERNAL_MANAGED", json::array(), ""},
  };
  for (const Case& c : cases) {
    json cfg = Config({{"backend", c.backends}});
    // The key is left out for null instead of being sent as null, so the schema default applies.
    if (!c.scheme.is_null()) cfg["load_balancing_scheme"] = c.scheme;
    auto plan = f.h->Plan(cfg);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << cfg.dump() << ": " << plan.error().Message();
    } else {
      ASSERT_FALSE(plan) << cfg.dump();
      EXPECT_NE(plan.error().Message().find(c.error), std::string::npos) << plan.error().Message();
    }
  }
  // A name the read's path cannot hold as one segment.
  auto named = f.h->Plan(Config({{"name", "a/b"}}));
  ASSERT_FALSE(named);
  EXPECT_NE(named.error().What().find("invalid value for name: "), std::string::npos) << named.error().What();
  // Nothing clears the record in this test, so this covers all the plans above, accepted and
  // refused.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// The one health check a service takes: two of them are refused at plan in
// every form, two bare names as two paths are (were they one element, the
// second would never be sent).
TEST_F(RegionBackendServiceTest, TwoHealthChecksAreRefusedInEveryForm) {
  // Compared as a whole, so both forms must give exactly the same message.
  const std::string refused = "health_checks: attribute supports 1 item maximum, config has 2 declared";
  for (const json& checks : {json{"hc1", "hc2"}, json{kRegionBackendServiceHealthCheck, "projects/p/regions/r1/healthChecks/hc2"}}) {
    auto plan = f.h->Plan(Config({{"health_checks", checks}}));
    ASSERT_FALSE(plan) << checks.dump();
    EXPECT_EQ(plan.error().Message(), refused);
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// The configuration names no scheme, so this also checks that INTERNAL is the default and that the
// default reaches the encoder.
TEST_F(RegionBackendServiceTest, InternalBodiesCarryNoCapacityOrRateMembers) {
  // Declared outside the block because the body is examined again after the log capture has ended.
  std::vector<torvane_testing::fakecloud::Recorded> creates;
  {
    RegionBackendServiceDebugLog debug;
    ASSERT_TRUE(f.h->Apply(Config({{"backend", {RegionBackendServiceBackend(kGroupA), RegionBackendServiceBackend(kGroupB, {{"description", "b"}})}}})));
    creates = Writes("create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].path, "/compute/v1/projects/p/regions/r1/backendServices");
    json sent = json::parse(creates[0].body);
    ASSERT_EQ(sent["backends"].size(), 2u);
    for (const json& b : sent["backends"]) {
      for (const char* member : {"capacityScaler", "maxConnections", "maxConnectionsPerInstance",
                                 "maxConnectionsPerEndpoint", "maxRate", "maxRatePerInstance", "maxRatePerEndpoint",
                                 "maxUtilization"})
        EXPECT_FALSE(b.contains(member)) << member << " in " << b.dump();
      // No backend sets a balancing mode, so this value is the default, and it must survive the
      // removal of the other members.
      EXPECT_EQ(b["balancingMode"], "CONNECTION");
    }
    EXPECT_EQ(sent["connectionDraining"], (json{{"drainingTimeoutSec", 0}}));
    EXPECT_EQ(sent["loadBalancingScheme"], "INTERNAL");
    const std::string all = debug.log.All();
    const std::string line = "[DEBUG] Removing field \"capacityScaler\" for request for INTERNAL backend service rbs1";
    size_t lines = 0;
    for (size_t at = all.find("[DEBUG] Removing field \""); at != std::string::npos;
         at = all.find("[DEBUG] Removing field \"", at + 1))
      ++lines;
    // Eight members for each of two backends: 8 x 2 = 16 lines. A line is logged for each removal,
    // although the configuration set none of these fields.
    EXPECT_EQ(lines, 16u) << all;
    EXPECT_TRUE(debug.log.Has(line)) << all;
  }
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/backendServices/rbs1");
  EXPECT_FALSE(json::parse(creates[0].body).contains("region")) << "an unset region only fills the URL";

  // Without backends the INTERNAL body carries "backends" as null.
  EngineFixture g;
  // A second engine and cloud, so the service created above cannot turn this apply into an update.
  ASSERT_TRUE(g.Start(kComputeRegionBackendService, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  ASSERT_TRUE(g.h->Apply(Config()));
  json sent = g.Sent("backendServices.create");
  // Must come before the null check: indexing a missing key of a non-const json inserts null, so
  // is_null alone would pass even if the member were never sent.
  ASSERT_TRUE(sent.contains("backends")) << sent.dump();
  EXPECT_TRUE(sent["backends"].is_null());
}

TEST_F(RegionBackendServiceTest, RegionalBodyMembers) {
  // Zero values differ by field: the capacity scaler of 0 is sent, while the utilization of 0 and
  // the false failover are dropped. The other backend's scaler of 1 keeps the sum above 0, so the
  // plan is accepted.
  const json a = RegionBackendServiceBackend(kGroupA, {{"capacity_scaler", 0}, {"max_utilization", 0}, {"failover", false}});
  const json b = RegionBackendServiceBackend(kGroupB, {{"capacity_scaler", 1}, {"failover", true}});
  ASSERT_TRUE(f.h->Apply(Config({{"load_balancing_scheme", "INTERNAL_MANAGED"},
                                 {"backend", {a, b}},
                                 {"failover_policy", {{{"failover_ratio", 0.5}}}},
                                 {"network", "default"},
                                 {"region", "r1"}})));
  json sent = Sent("create");
  ASSERT_EQ(sent["backends"].size(), 2u);
  for (const json& backend : sent["backends"]) {
    // Backends are told apart by group, so the test does not depend on the order in which they are
    // sent.
    if (backend["group"] == kGroupA) {
      EXPECT_EQ(backend, (json{{"group", kGroupA}, {"balancingMode", "CONNECTION"}, {"capacityScaler", 0}}));
    } else {
      EXPECT_EQ(backend["failover"], true);
      EXPECT_EQ(backend["capacityScaler"], 1);
    }
  }
  // The block is a list of one in the configuration but a plain object in the body.
  EXPECT_EQ(sent["failoverPolicy"], (json{{"failoverRatio", 0.5}}));
  EXPECT_EQ(sent["network"], "projects/p/global/networks/default");
  EXPECT_EQ(sent["region"], "projects/p/global/regions/r1");
  EXPECT_EQ(sent["connectionDraining"], (json{{"drainingTimeoutSec", 0}}));

  // The stored region is its name; the network link matches the bare name.
  json stored = f.cloud->Resource(kRegionBackendServiceObject).value_or(json());
  // Full URLs replace the stored values, so the refresh has to reduce the region to its name and
  // the next plan has to match the network link with "default".
  stored["region"] = f.cloud->URL() + "compute/v1/projects/p/regions/r1";
  stored["network"] = f.cloud->URL() + "compute/v1/projects/p/global/networks/default";
  f.cloud->Put(kRegionBackendServiceObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("region"), "r1");
  auto plan = f.h->Plan(Config({{"load_balancing_scheme", "INTERNAL_MANAGED"},
                                {"backend", {a, b}},
                                {"failover_policy", {{{"failover_ratio", 0.5}}}},
                                {"network", "default"},
                                {"region", "r1"}}));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->attributes.contains("network")) << Keys(*plan);
  EXPECT_FALSE(plan->attributes.contains("region")) << Keys(*plan);

  // An update sends the draining object too, and false and 0 in the
  // failover block send no policy.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"load_balancing_scheme", "INTERNAL_MANAGED"},
                                 {"backend", {a, b}},
                                 {"failover_policy",
                                  {{{"failover_ratio", 0}, {"drop_traffic_if_unhealthy", false},
                                    {"disable_connection_drain_on_failover", false}}}},
                                 {"connection_draining_timeout_sec", 30}})));
  sent = Sent("update");
  // Stops the test before the first recorded update is indexed below.
  ASSERT_FALSE(sent.is_null());
  EXPECT_EQ(Writes("update")[0].http_method, "PUT");
  EXPECT_EQ(sent["connectionDraining"], (json{{"drainingTimeoutSec", 30}}));
  // An absent member, null and an empty object all pass; only a policy with content fails.
  EXPECT_FALSE(sent.contains("failoverPolicy") && !sent["failoverPolicy"].empty()) << sent.dump();
  // The configuration never sets a fingerprint, so the update has to carry one over from what was
  // read.
  EXPECT_FALSE(sent["fingerprint"].get<std::string>().empty());

  // Another region is another object.
  plan = f.h->Plan(Config({{"load_balancing_scheme", "INTERNAL_MANAGED"}, {"backend", {a, b}}, {"region", "r2"}}));
  ASSERT_TRUE(plan) << plan.error().Message();
  // The exact list matters: region alone forces replacement, whatever else differs in this plan.
  EXPECT_EQ(plan->RequiresNewKeys(), std::vector<std::string>{"region"});
}

// Uses its own fixture with an empty project, and clears ZENTARA_PROJECT so the environment cannot
// supply one. A bare network name needs the project to become a link such as
// projects/p/global/networks/default, so the apply fails before a request goes out.
TEST(RegionBackendServiceNetwork, WithoutAProjectTheNetworkIsRefused) {
  (void)platform::Unsetenv("ZENTARA_PROJECT");
  EngineFixture f;
  ASSERT_TRUE(f.Start(kComputeRegionBackendService, {{"ComputeBasePath", "compute/v1/"}},
                      {{"region", "r1"}, {"project", ""}}));
  auto st = f.h->Apply(Config({{"network", "default"}}));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("Invalid value for network: project: required field is not set"),
            std::string::npos)
      << st.error().Message();
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST_F(RegionBackendServiceTest, ImportGoneObjectsAndDelete) {
  struct Case {
    std::string id;
    std::string want;
  };
  // Shorter ids take the missing parts from the provider: "r2/rbs1" gets project p, and "rbs1"
  // gets project p and region r1.
  const Case cases[] = {
      {"projects/p1/regions/r2/backendServices/rbs1", "projects/p1/regions/r2/backendServices/rbs1"},
      {"p1/r2/rbs1", "projects/p1/regions/r2/backendServices/rbs1"},
      {"r2/rbs1", "projects/p/regions/r2/backendServices/rbs1"},
      {"rbs1", "projects/p/regions/r1/backendServices/rbs1"},
  };
  for (const Case& c : cases) {
    // The stored region r9 deliberately differs from the one in the path, which proves that the
    // attribute comes from the answer while the id comes from the import string.
    f.cloud->Put("compute/v1/" + c.want, {{"name", "rbs1"}, {"region", "projects/x/regions/r9"}});
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want) << c.id;
    EXPECT_EQ(f.h->Attr("region"), "r9") << "read back as its last segment";
  }

  // The last import left rbs1 both in the state and in the cloud; both are cleared so the next
  // apply is a create.
  f.h->SetState(std::nullopt);
  f.cloud->Remove(kRegionBackendServiceObject);
  {
    auto st = f.h->Apply(Config());
    ASSERT_TRUE(st) << st.error().Message();
  }
  // An answer without content: the object is gone.
  f.cloud->Script({.method = "backendServices.get"}, {.status = 204});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());

  // A delete answered 404 succeeds.
  f.cloud->Remove(kRegionBackendServiceObject);
  // The refresh emptied only the state, so the object had to be removed from the cloud before this
  // create.
  ASSERT_TRUE(f.h->Apply(Config()));
  // Removed behind the engine's back: the state still holds the service, so destroy sends a delete
  // that finds nothing.
  f.cloud->Remove(kRegionBackendServiceObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  // The delete is the only call: no read comes before it and nothing is polled after the 404.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"backendServices.delete"}));
}

}  // namespace
}  // namespace provider::lb_backends
