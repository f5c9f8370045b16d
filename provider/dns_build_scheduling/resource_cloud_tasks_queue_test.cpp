/*
 * Runs the queue's descriptor through the engine against a fake cloud and checks both sides: the
 * requests that were sent and the state that results. The fixture starts the engine, changes the
 * stored queue behind its back and reads the update mask from the latest patch. Within a test the
 * steps build on each other, since every apply or refresh starts from the state the one before it
 * left.
 */
#include "provider/dns_build_scheduling/resource_cloud_tasks_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using core::Query;
using nlohmann::json;

// The fake cloud's key for the queue that CloudTasksQueueConfig() describes; it has to follow that
// location and name.
constexpr const char* kCloudTasksQueueQ = "cloudtasks/v2/projects/p/locations/l/queues/q";

json CloudTasksQueueConfig(json extra = json::object()) {
  json c = {{"location", "l"}, {"name", "q"}};
  // The merge is shallow: a key in `extra` replaces the whole default value, so {"location", "l2"}
  // moves the queue and a block is given complete.
  c.update(extra);
  return c;
}

class CloudTasksQueueTest : public ::testing::Test {
 protected:
  void Start(json settings = json::object()) {
    ASSERT_TRUE(f.Start(kCloudTasksQueue, {{"CloudTasksBasePath", "cloudtasks/v2/"}}, std::move(settings), 2));
  }
  // The service's own members, as it reports them.
  void Serve(const json& members) {
    // The queue must exist already, as the lookup is dereferenced unchecked.
    json stored = *f.cloud->Resource(kCloudTasksQueueQ);
    // A merge patch goes down into objects and keeps what it doesn't name: serving only
    // maxBurstSize leaves the stored dispatch rates alone.
    stored.merge_patch(members);
    f.cloud->Put(kCloudTasksQueueQ, stored);
    // The stored change reaches the state only through this refresh.
    ASSERT_TRUE(f.h->Refresh());
  }
  // Takes the latest patch, so at least one must have been sent before the call.
  std::string Mask() const { return Query(f.Calls("queues.patch").back(), "updateMask"); }
  EngineFixture f;
};

// Takes one queue through create, refresh, an in-place update and two plans that are not applied.
TEST_F(CloudTasksQueueTest, TheCreateSendsTheFullNameAndARateChangePatchesTheRateLimitsWithTheBurstSize) {
  Start();
  const json limited = CloudTasksQueueConfig(
      {{"rate_limits", {{{"max_dispatches_per_second", 5.0}, {"max_concurrent_dispatches", 3}}}},
       {"retry_config", {{{"max_attempts", -1}}}}});
  auto created = f.h->Apply(limited);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l/queues/q");
  json sent = f.Sent("queues.create");
  EXPECT_EQ(sent["name"], "projects/p/locations/l/queues/q");
  EXPECT_EQ(sent["retryConfig"], (json{{"maxAttempts", -1}})) << "-1 is sent";
  EXPECT_EQ(f.h->Attr("name"), "q");
  // Gives the queue a burst size, which no configuration can set, so that the patch below has one
  // to send back.
  Serve({{"rateLimits", {{"maxBurstSize", 100}}}});
  EXPECT_EQ(f.h->Attr("rate_limits.0.max_burst_size"), "100");

  json faster = limited;
  faster["rate_limits"][0]["max_dispatches_per_second"] = 10.0;
  auto updated = f.h->Apply(faster);
  ASSERT_TRUE(updated) << updated.error().Message();
  ASSERT_EQ(f.Calls("queues.patch").size(), 1u);
  EXPECT_EQ(Mask(), "rateLimits");
  sent = f.Sent("queues.patch");
  // The rate alone changed, but the block goes whole: 3 comes from the configuration and 100 from
  // the refreshed state.
  EXPECT_EQ(sent["rateLimits"],
            (json{{"maxDispatchesPerSecond", 10.0}, {"maxConcurrentDispatches", 3}, {"maxBurstSize", 100}}));
  EXPECT_EQ(sent["retryConfig"], (json{{"maxAttempts", -1}})) << "a set block goes too";
  // The name is fixed at creation, so a patch leaves it out.
  EXPECT_FALSE(sent.contains("name"));

  // The blocks are computed: removed from the configuration, they keep
  // their values.
  auto removed = f.h->Plan(CloudTasksQueueConfig());
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->Empty());

  // Only planned: a new location has to ask for a replacement, not for a patch.
  auto moved = f.h->Plan(CloudTasksQueueConfig({{"location", "l2"}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

// Adds, refreshes, changes and finally removes the routing block, reading the mask after each
// patch.
TEST_F(CloudTasksQueueTest, TheRoutingComesFromThePriorStateAndTheMaskFromTheChangedBlocks) {
  Start();
  // The first apply creates a queue without blocks, so the next one is an update that adds both.
  ASSERT_TRUE(f.h->Apply(CloudTasksQueueConfig()));
  const json routed = CloudTasksQueueConfig({{"ambrin_routing_override", {{{"service", "worker"}}}},
                                             {"retry_config", {{{"max_attempts", 5}}}}});
  ASSERT_TRUE(f.h->Apply(routed));
  EXPECT_EQ(Mask(), "ambrinRoutingOverride,retryConfig");
  EXPECT_EQ(f.Sent("queues.patch")["ambrinRoutingOverride"], (json{{"service", "worker"}}));

  // The service reports its host and its own words for the rest: only the
  // host is taken.
  Serve({{"ambrinRoutingOverride", {{"service", "other"}, {"version", "v9"}, {"host", "worker.p.example"}}}});
  // The configured "worker" outlives the service's "other", and the version, never configured,
  // stays empty despite the reported "v9".
  EXPECT_EQ(f.h->Attr("ambrin_routing_override.0.service"), "worker");
  EXPECT_EQ(f.h->Attr("ambrin_routing_override.0.version"), "");
  EXPECT_EQ(f.h->Attr("ambrin_routing_override.0.host"), "worker.p.example");
  // Had the service's words entered the state, this plan would show a change on every run.
  auto same = f.h->Plan(routed);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());

  json versioned = routed;
  versioned["ambrin_routing_override"][0]["version"] = "v2";
  ASSERT_TRUE(f.h->Apply(versioned));
  // retry_config is still configured but unchanged, so the mask no longer names it.
  EXPECT_EQ(Mask(), "ambrinRoutingOverride");
  EXPECT_EQ(f.Sent("queues.patch")["ambrinRoutingOverride"],
            (json{{"service", "worker"}, {"version", "v2"}, {"host", "worker.p.example"}}))
      << "the host goes back with the prior state's value";

  // Copied from `routed`, so the version goes together with the block.
  json unrouted = routed;
  unrouted.erase("ambrin_routing_override");
  ASSERT_TRUE(f.h->Apply(unrouted));
  EXPECT_EQ(Mask(), "ambrinRoutingOverride");
  // The mask names the block while the body lacks it, which is how a masked PATCH clears a field.
  EXPECT_FALSE(f.Sent("queues.patch").contains("ambrinRoutingOverride"));
}

// A number of 0 is not sent and the service applies its own default, so
// the plan refuses it rather than plan it again on every run.
TEST_F(CloudTasksQueueTest, ANumberOfZeroIsRefused) {
  // Nothing is applied here; the validators answer while planning, so no queue has to exist.
  Start();
  const struct {
    const char* block;
    const char* member;
    json value;
    const char* error;  // "": accepted
  } cases[] = {
      {"rate_limits", "max_dispatches_per_second", 0.0,
       "expected rate_limits.0.max_dispatches_per_second to be greater than (0), got 0"},
      {"rate_limits", "max_dispatches_per_second", 0.5, ""},
      {"rate_limits", "max_concurrent_dispatches", 0,
       "expected rate_limits.0.max_concurrent_dispatches to be at least (1), got 0"},
      {"retry_config", "max_attempts", 0, "expected retry_config.0.max_attempts to be -1 or at least (1), got 0"},
      {"retry_config", "max_attempts", -2, "expected retry_config.0.max_attempts to be -1 or at least (1), got -2"},
      {"retry_config", "max_attempts", -1, ""},
      {"retry_config", "max_doublings", 0, "expected retry_config.0.max_doublings to be at least (1), got 0"},
  };
  for (const auto& c : cases) {
    // Names the member and value in a failure, since all cases share the same assertions.
    SCOPED_TRACE(std::string(c.member) + " " + c.value.dump());
    // Wraps each value in a block of its own, so an error can only concern that member.
    auto plan = f.h->Plan(CloudTasksQueueConfig({{c.block, {{{c.member, c.value}}}}}));
    if (*c.error == '\0') {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), ::testing::HasSubstr(c.error));
    }
  }
}

TEST_F(CloudTasksQueueTest, AnImportTakesTheProvidersProjectAndABareNameIsRefused) {
  // The provider's project differs from the other tests' "p", which shows that the short import
  // form takes it from the settings.
  Start({{"project", "P"}});
  // The stored service "worker" is there to be ignored: the import has no prior state to take it
  // from.
  f.cloud->Put("cloudtasks/v2/projects/P/locations/l/queues/q",
               {{"name", "projects/P/locations/l/queues/q"},
                {"ambrinRoutingOverride", {{"service", "worker"}, {"host", "worker.P.example"}}}});
  ASSERT_TRUE(f.h->Import("l/q"));
  EXPECT_EQ(f.h->State()->id, "projects/P/locations/l/queues/q");
  EXPECT_EQ(f.h->Attr("location"), "l");
  EXPECT_EQ(f.h->Attr("name"), "q");
  EXPECT_EQ(f.h->Attr("ambrin_routing_override.0.host"), "worker.P.example");
  EXPECT_EQ(f.h->Attr("ambrin_routing_override.0.service"), "") << "right after an import only the host is known";
  auto plan = f.h->Plan(CloudTasksQueueConfig({{"ambrin_routing_override", {{{"service", "worker"}}}}}));
  ASSERT_TRUE(plan);
  // The state holds "" and the configuration "worker". That costs one update in place, not a
  // replacement.
  EXPECT_FALSE(plan->Empty());
  EXPECT_FALSE(plan->RequiresNew());

  // A second harness keeps the refused import apart from the state of the first.
  auto h = f.Another();
  auto bare = h.Import("q");
  ASSERT_FALSE(bare);
  EXPECT_THAT(bare.error().Message(), ::testing::StartsWith("Import id \"q\" doesn't match any of the accepted formats: "));
}

}  // namespace
}  // namespace provider::dns_build_scheduling
