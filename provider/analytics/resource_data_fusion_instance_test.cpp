/*
 * Drives the Data Fusion descriptor through the engine against a fake cloud and checks both the
 * requests sent and the state kept. The first test takes one instance through its whole life, and
 * each step starts from the state the step before it left, so the order of the blocks matters. The
 * second scripts the create operation to fail or to stay unfinished and compares what remains in
 * the state.
 */
#include "provider/analytics/resource_data_fusion_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kDataFusionInstanceId = "projects/p/locations/r/instances/i";

// Starts from the two required keys without a default; update() overwrites equal keys, so an extra
// of {"type": "basic"} replaces BASIC rather than adding to it.
json DataFusionInstance(json extra = json::object()) {
  json c = {{"name", "i"}, {"type", "BASIC"}};
  c.update(extra);
  return c;
}

// Operation requests are reduced to the word "poll", so that expected traces need not know
// operation names. Each poll keeps its own entry, and a second one would therefore fail the
// comparison.
std::vector<std::string> DataFusionTrace(const EngineFixture& f) {
  std::vector<std::string> out;
  for (const std::string& line : analyticstest::Trace(*f.cloud))
    out.push_back(line.find("/operations/") == std::string::npos ? line : "poll");
  return out;
}

TEST(DataFusionInstance, CreatesByFullNameAndPatchesWithoutMask) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kDataFusionInstance, {{"DataFusionBasePath", "datafusion/v1beta1/"}}, {{"region", "r"}}));
  auto lower = f.h->Plan(DataFusionInstance({{"type", "basic"}}));
  ASSERT_FALSE(lower);
  EXPECT_THAT(lower.error().Message(), HasSubstr("expected type to be one of [BASIC ENTERPRISE], got basic"));

  json config = DataFusionInstance({{"enable_tremlo_logging", true}, {"labels", {{"team", "a"}}}});
  ASSERT_TRUE(f.h->Apply(config));
  // The trace opens with the POST, which also shows that the refused plan above sent nothing.
  EXPECT_THAT(DataFusionTrace(f),
              ElementsAre("POST /datafusion/v1beta1/projects/p/locations/r/instances?instanceId=i", "poll",
                          std::string("GET /datafusion/v1beta1/") + kDataFusionInstanceId));
  EXPECT_EQ(f.Sent("instances.create"), (json{{"name", kDataFusionInstanceId},
                                               {"type", "BASIC"},
                                               {"enableTremloLogging", true},
                                               {"labels", {{"team", "a"}}}}));
  EXPECT_EQ(f.h->State()->id, kDataFusionInstanceId);
  EXPECT_EQ(f.h->Attr("name"), "i") << "the read keeps the short name";
  EXPECT_EQ(f.h->Attr("region"), "r");
  // Planning the same configuration again must find no difference, which covers the switches that
  // were never configured and the name shortened by the read.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // A switch turned off and emptied labels go as they are: a PATCH without
  // mask keeps what its body lacks. The labels always go (a map is sent
  // whenever set); an unchanged switch that is off stays out.
  const struct {
    const char* what;
    json config;
    json body;
  } updates[] = {
      {"logging off", DataFusionInstance({{"enable_tremlo_logging", false}, {"labels", {{"team", "a"}}}}),
       {{"enableTremloLogging", false}, {"labels", {{"team", "a"}}}}},
      {"monitoring on, labels emptied", DataFusionInstance({{"enable_tremlo_monitoring", true}}),
       {{"enableTremloMonitoring", true}, {"labels", json::object()}}},
  };
  // The cases build on each other. The second starts with logging off and the label team=a, so
  // leaving labels out of its configuration empties them, while logging goes from false to unset
  // and stays out of the body.
  for (const auto& u : updates) {
    SCOPED_TRACE(u.what);
    // Forgets the requests of earlier steps, since the count of one patch below covers what has
    // been recorded so far.
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(u.config));
    auto patches = f.Calls("instances.patch");
    ASSERT_EQ(patches.size(), 1u) << ::testing::PrintToString(DataFusionTrace(f));
    EXPECT_EQ(patches[0].path, std::string("/datafusion/v1beta1/") + kDataFusionInstanceId);
    EXPECT_EQ(core::Query(patches[0], "updateMask"), "<absent>");
    EXPECT_EQ(f.Sent("instances.patch"), u.body);
    auto settled = f.h->Plan(u.config);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->Empty()) << "the change reached the instance";
  }
  // This is planned but not applied, so the imports below still find the instance as the updates
  // left it.
  auto moved = f.h->Plan(DataFusionInstance({{"enable_tremlo_monitoring", true}, {"private_instance", true}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());

  // The shorter ids rely on the fixture's project p and region r, and all four forms must lead to
  // the same full id.
  for (const char* id : {kDataFusionInstanceId, "p/r/i", "r/i", "i"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, kDataFusionInstanceId);
  }
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(DataFusionTrace(f),
              ElementsAre(std::string("DELETE /datafusion/v1beta1/") + kDataFusionInstanceId, "poll"));
  ASSERT_TRUE(f.h->Import("r/i"));
  EXPECT_FALSE(f.h->Exists()) << "a read answered 404 means gone";
}

TEST(DataFusionInstance, ACreateWaitThatRunsOutKeepsTheId) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kDataFusionInstance, {{"DataFusionBasePath", "datafusion/v1beta1/"}}, {{"region", "r"}}));
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "no capacity"}}});
  auto failed = f.h->Apply(DataFusionInstance());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error waiting to create Instance"));
  EXPECT_FALSE(f.h->Exists()) << "an operation that ended in an error made nothing";

  // The operation never finishes, so the apply fails when the wait runs out. Unlike the failed
  // operation above, it may still make the instance, and the state has to keep the id. The name j
  // tells this instance from the first attempt.
  f.cloud->ScriptOperation({.never = true});
  auto late = f.h->Apply(DataFusionInstance({{"name", "j"}}));
  ASSERT_FALSE(late);
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/r/instances/j");
}

}  // namespace
}  // namespace provider::analytics
