/*
 * Runs the model descriptor through the engine against a fake cloud and checks the requests sent,
 * the state kept and the plans made. One fixture carries a single model through create, plan,
 * import and delete, then a second model through create and delete, so the steps depend on their
 * order.
 */
#include "provider/analytics/resource_ml_engine_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

TEST(MLEngineModel, CreatesWithoutWaitAndDeletesByOperation) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kMLEngineModel, {{"MLEngineBasePath", "ml/v1/"}}));
  // The switch is set to false on purpose: it must neither reach the body nor differ from the
  // answer that lacks it.
  json config = {{"name", "m"}, {"online_prediction_logging", false}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("POST /ml/v1/projects/p/models", "GET /ml/v1/projects/p/models/m"))
      << "nothing is waited for";
  EXPECT_EQ(f.Sent("models.create"), (json{{"name", "m"}})) << "false is left out";
  EXPECT_EQ(f.h->State()->id, "projects/p/models/m");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // Each configuration adds one key to the stored model, and either key alone must force a
  // replacement.
  for (const json& changed : {json{{"name", "m"}, {"labels", {{"a", "b"}}}},
                              json{{"name", "m"}, {"default_version", {{{"name", "v1"}}}}}}) {
    auto plan = f.h->Plan(changed);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << changed.dump();
  }
  auto two = f.h->Plan({{"name", "m"}, {"regions", {"r1", "r2"}}});
  EXPECT_FALSE(two) << "one region at most";

  for (const char* id : {"projects/p/models/m", "p/m", "m"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/models/m");
  }

  // The service deletes by an operation, which is polled until done.
  f.cloud->ClearRequests();
  // The operation is scripted for any DELETE, so the trace below should hold the delete and a
  // single poll.
  f.cloud->Script({.http_method = "DELETE"}, Answer::JSON(f.cloud->NewOperation("projects/p/operations", nullptr)));
  ASSERT_TRUE(f.h->Destroy());
  auto trace = analyticstest::Trace(*f.cloud);
  ASSERT_EQ(trace.size(), 2u) << ::testing::PrintToString(trace);
  EXPECT_EQ(trace[0], "DELETE /ml/v1/projects/p/models/m");
  EXPECT_THAT(trace[1], ::testing::StartsWith("GET /ml/v1/projects/p/operations/"));

  // The braces matter: three levels around name and v1 make a list holding an object, as
  // configured, and two make the bare object that is sent.
  ASSERT_TRUE(f.h->Apply({{"name", "n"}, {"default_version", {{{"name", "v1"}}}}, {"regions", {"r1"}}}));
  EXPECT_EQ(f.Sent("models.create"),
            (json{{"name", "n"}, {"defaultVersion", {{"name", "v1"}}}, {"regions", {"r1"}}}));
  EXPECT_EQ(f.h->Attr("default_version.0.name"), "v1");
  // Removed behind the engine's back, while the state still holds the model.
  f.cloud->Remove("ml/v1/projects/p/models/n");
  EXPECT_TRUE(f.h->Destroy()) << "a delete answered 404 is done";
}

}  // namespace
}  // namespace provider::analytics
