#include "provider/projects/resource_service_usage_consumer_quota_override.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kList =
    "serviceusage/v1beta1/projects/p/services/compute.example/consumerQuotaMetrics/cpus/limits/regional/"
    "consumerOverrides/";

class QuotaOverride : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.Start(kServiceUsageConsumerQuotaOverride, {{"ServiceUsageBasePath", "serviceusage/v1beta1/"}}));
    // The service's metric and its limit that the overrides are kept in.
    const std::string limit = std::string(kList).substr(0, std::string(kList).rfind("/consumerOverrides/"));
    for (const std::string& parent : {limit.substr(0, limit.find("/consumerQuotaMetrics/")),
                                      limit.substr(0, limit.find("/limits/")), limit})
      f.PutParent(parent);
  }
  static json Config(json extra = json::object()) {
    json c = {{"service", "compute.example"},
              {"metric", "cpus"},
              {"limit", "regional"},
              {"override_value", "10"},
              {"dimensions", {{"region", "r1"}}}};
    c.update(extra);
    return c;
  }
  EngineFixture f;
};

TEST_F(QuotaOverride, CreateGoesToTheCollectionAndTheOperationNamesTheOverride) {
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("consumerOverrides.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/" + std::string(kList));
  EXPECT_EQ(creates[0].query.find("force")->second, "false");
  EXPECT_EQ(json::parse(creates[0].body), json({{"overrideValue", "10"}, {"dimensions", {{"region", "r1"}}}}));
  const std::string name = f.h->Attr("name");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(f.h->State()->id,
            "projects/p/services/compute.example/consumerQuotaMetrics/cpus/limits/regional/"
            "consumerOverrides/" + name);
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // Changing force alone sends just the value, with no force parameter.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"force", true}})));
  auto patches = f.Calls("consumerOverrides.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body), json({{"overrideValue", "10"}}));
  EXPECT_FALSE(patches[0].query.contains("force"));
  EXPECT_FALSE(patches[0].query.contains("updateMask"));

  // Import by the three patterns.
  const std::string id = f.h->State()->id;
  for (const std::string& in : {id, "p/compute.example/cpus/regional/" + name,
                               "compute.example/cpus/regional/" + name}) {
    SCOPED_TRACE(in);
    auto imported = f.h->Import(in);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("override_value"), "10");
  }

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(f.Calls("consumerOverrides.delete").size(), 1u);
  EXPECT_EQ(f.Calls("consumerOverrides.delete").at(0).path, "/" + std::string(kList) + name);
  ASSERT_TRUE(f.h->Import(id));
  EXPECT_TRUE(f.h->Destroy()) << "already gone";
}

TEST(QuotaOverrideNames, AMetricAndLimitHoldingEncodedSlashesStayOneSegment) {
  // The service's metric and limit names hold "/", written as %2F.
  constexpr const char* kLimit =
      "serviceusage/v1beta1/projects/p/services/compute.example/consumerQuotaMetrics/compute.example%2Fcpus/limits/"
      "%2Fproject%2Fregion";
  EngineFixture f;
  ASSERT_TRUE(f.Start(kServiceUsageConsumerQuotaOverride, {{"ServiceUsageBasePath", "serviceusage/v1beta1/"}}));
  const std::string limit = kLimit;
  for (const std::string& parent : {limit.substr(0, limit.find("/consumerQuotaMetrics/")),
                                    limit.substr(0, limit.find("/limits/")), limit})
    f.PutParent(parent);
  const json config = {{"service", "compute.example"},
                       {"metric", "compute.example%2Fcpus"},
                       {"limit", "%2Fproject%2Fregion"},
                       {"override_value", "16"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("consumerOverrides.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].target.substr(0, creates[0].target.find('?')), "/" + limit + "/consumerOverrides/");
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // A bare slash, or an escaped "?" or "#", would still leave the segment.
  for (const char* metric : {"compute.example/cpus", "cpus%3Fx", "cpus%23x", "%2E%2E"}) {
    SCOPED_TRACE(metric);
    json bad = config;
    bad["metric"] = metric;
    f.h->SetState(std::nullopt);
    f.cloud->ClearRequests();
    EXPECT_FALSE(f.h->Apply(bad));
    EXPECT_TRUE(f.Calls("consumerOverrides.create").empty());
  }
}

TEST_F(QuotaOverride, AResponseHoldingTheOverridesResolvesAndTheReadFollowsPages) {
  // The operation's response lists the overrides: with the name still
  // unknown, the first one is the new override.
  f.cloud->Script({.method = "consumerOverrides.create"},
                  Answer::JSON(f.cloud->NewOperation(
                      "projects/p/operations",
                      {{"overrides", {nullptr, {{"name", "x/consumerOverrides/o-9"}}, {{"name", "x/consumerOverrides/o-1"}}}}})));
  f.cloud->Put(std::string(kList) + "o-9", {{"name", "x/consumerOverrides/o-9"}, {"overrideValue", "10"},
                                            {"dimensions", {{"region", "r1"}}}});
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.h->Attr("name"), "o-9");

  // Found on the second page of the list.
  f.cloud->Script({.method = "consumerOverrides.list"},
                  Answer::JSON({{"overrides", {{{"name", "x/consumerOverrides/o-1"}}}}, {"nextPageToken", "n"}}));
  f.cloud->Script({.method = "consumerOverrides.list"},
                  Answer::JSON({{"overrides", {{{"name", "x/consumerOverrides/o-9"}, {"overrideValue", "10"}}}}}));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());
  ASSERT_EQ(f.Calls("consumerOverrides.list").size(), 2u);
  EXPECT_EQ(f.Calls("consumerOverrides.list").at(1).query.find("pageToken")->second, "n");

  torvane_testing::LogCapture log{4};
  (void)platform::Setenv("VZ_LOG", "TRACE");
  f.cloud->Remove(std::string(kList) + "o-9");
  ASSERT_TRUE(f.h->Refresh());
  (void)platform::Unsetenv("VZ_LOG");
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(log.Has("[DEBUG] Removing ServiceUsageConsumerQuotaOverride because it couldn't be matched."));
}

TEST_F(QuotaOverride, AFailedWaitLeavesNoIdThatLacksTheOverridesName) {
  // Before the operation names the override, the id would name the
  // collection: a wait that runs out keeps the operation instead.
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply(Config({{"timeouts", {{"create", "1m"}}}}));
  ASSERT_FALSE(slow);
  ASSERT_TRUE(f.h->Exists());
  EXPECT_TRUE(core::IsPendingCreate(f.h->State()->id)) << f.h->State()->id;
  f.h->SetState(std::nullopt);
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "quota too low"}}});
  auto failed = f.h->Apply(Config());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("Error waiting to create ConsumerQuotaOverride: "), std::string::npos)
      << failed.error().Message();
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::projects
