/*
 * Takes one traffic split through apply, an outside change, a second apply, a plan for another
 * service and a destroy, checking the requests along the way. The steps share one fixture, so each
 * starts from the state the last one left, and the recorded requests are cleared before a step
 * that reads them from index 0 or expects none.
 */
#include "provider/hosting/resource_ambrin_service_split_traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

::testing::AssertionResult StartAmbrinSplit(EngineFixture& f) {
  auto started = f.Start(kAmbrinServiceSplitTraffic, {{"AmbrinBasePath", "ambrin/v1/"}});
  // The PATCH and the GET of the split both go to the service's own path, so the service is stored
  // first, and only when the start succeeded.
  if (started) f.cloud->Put("ambrin/v1/apps/p/services/s", {{"id", "s"}, {"name", "apps/p/services/s"}});
  return started;
}

// The update merges top-level keys only: {"service": "t"} keeps the default split, while a split
// given in extra would replace both allocations.
json AmbrinSplitConfig(json extra = json::object()) {
  json c = {{"service", "s"}, {"split", {{{"allocations", {{"v1", "0.75"}, {"v2", "0.25"}}}}}}};
  c.update(extra);
  return c;
}

TEST(AmbrinServiceSplitTraffic, WritesTheSplitAsTextsAndForgetsOnDestroy) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinSplit(f));
  auto applied = f.h->Apply(AmbrinSplitConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("PATCH /ambrin/v1/apps/p/services/s?migrateTraffic=&updateMask=split",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-1", "GET /ambrin/v1/apps/p/services/s"));
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body),
            (json{{"id", "s"}, {"split", {{"allocations", {{"v1", "0.75"}, {"v2", "0.25"}}}}}}));
  EXPECT_EQ(f.h->State()->id, "apps/p/services/s");

  // The split is not read back: a change outside goes unseen.
  json stored = *f.cloud->Resource("ambrin/v1/apps/p/services/s");
  stored["split"] = {{"allocations", {{"v3", 1}}}};
  f.cloud->Put("ambrin/v1/apps/p/services/s", stored);
  auto plan = f.h->Plan(AmbrinSplitConfig());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  // An explicit false reaches the query as migrateTraffic=false, whereas the first apply, which
  // left the key out, sent it empty.
  json shard = AmbrinSplitConfig({{"migrate_traffic", false}});
  shard["split"][0]["shard_by"] = "COOKIE";
  ASSERT_TRUE(f.h->Apply(shard));
  EXPECT_EQ(hostingtest::Trace(*f.cloud)[0], "PATCH /ambrin/v1/apps/p/services/s?migrateTraffic=false&updateMask=split");
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body)["split"]["shardBy"], "COOKIE");

  // Another service is another split.
  auto moved = f.h->Plan(AmbrinSplitConfig({{"service", "t"}}));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::hosting
