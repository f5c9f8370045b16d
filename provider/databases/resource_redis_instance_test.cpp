/*
 * Drives the redis instance type through the engine fixture against a fake cloud, and checks the
 * requests sent, the stored state, the errors and the log. Each test starts the provider with
 * StartRedis, applies, refreshes, destroys, plans or imports through f.h, and then looks at what
 * f.cloud recorded. Configurations built by Instance sit in the zone west9-b, outside the provider
 * region east1, so a region taken from the wrong source shows in the URL, the id or the body.
 * Scripted answers and operations play the failures, and waits are measured on the fixture's
 * clock.
 */
#include "provider/databases/resource_redis_instance.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;
using torvane_testing::fakecloud::Recorded;

// Instance configures no region: west9 is derived from its zone west9-b, while StartRedis gives
// the provider east1. An id with east1 in it would mean that the zone was passed over.
constexpr const char* kId = "projects/p/locations/west9/instances/c";

// The capture is a member, so it is in place before the constructor's body sets VZ_LOG, and it
// outlives the unsetting in the destructor's body. The variable belongs to the whole process, so
// the object must stay local to one case or tracing would leak into the next.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

::testing::AssertionResult StartRedis(EngineFixture& f, json settings = {{"region", "east1"}}) {
  // The second argument fills {{RedisBasePath}} in the descriptor's URLs, which is why the
  // recorded paths begin with /redis/v1beta1/.
  return f.Start(kRedisInstance, {{"RedisBasePath", "redis/v1beta1/"}}, std::move(settings));
}

// An instance in the zone west9-b.
json Instance(const json& extra = json::object()) {
  // Keys of `extra` win over these: {"memory_size_gb", 2} replaces the 1. A nested object is
  // replaced whole, not merged.
  json c = {{"name", "c"}, {"memory_size_gb", 1}, {"location_id", "west9-b"}};
  c.update(extra);
  return c;
}

// The marker "<absent>" keeps a parameter that was not sent apart from one sent empty; Case::mask
// uses the same text as its default.
std::string Query(const Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "<absent>" : it->second;
}

// The generated shape on the instance: what a create and an update send,
// how a read and a delete take an instance that is gone, how waits end. The
// provider's region is east1; the instance's zone is in west9.
TEST(RedisInstance, TheGeneratedShapesCases) {
  // The steps other than kCreate act on an instance that the loop creates first; kCreate starts
  // from nothing.
  enum class Step { kCreate, kUpdate, kRefresh, kDestroy };
  struct Case {
    const char* name;
    Step step;
    json config = nullptr;  // of the create, or of the update of an instance named "cache"
    std::optional<OperationScript> op = std::nullopt;  // how the step's operation ends
    std::string method = "";                           // a request with a scripted answer, or whose body is checked
    std::optional<Answer> answer = std::nullopt;
    // A null body turns off the checks of the call count, the body and the mask.
    json body = nullptr;
    // Compared only when `body` is given. The default expects no updateMask at all, as on a
    // create.
    std::string mask = "<absent>";
    std::string error = "";  // "" for success
    bool exists = true;
    std::string log = "";  // a line the step logs
  };
  // The update cases start from display_name "cache" and size 1. With size 2 and the same display
  // name the mask is memorySizeGb, yet the body carries both members. With the display name
  // dropped the mask is displayName, and the body keeps only the size.
  const Case cases[] = {
      {.name = "unset and empty fields stay out, defaults go",
       .step = Step::kCreate,
       .config = Instance({{"display_name", ""}, {"reserved_ip_range", ""}}),
       .method = "instances.create",
       .body = {{"connectMode", "DIRECT_PEERING"},
                {"locationId", "west9-b"},
                {"memorySizeGb", 1},
                {"name", kId},
                {"tier", "BASIC"}},
       .log = "[DEBUG] Creating new Instance: "},
      {.name = "a changed size goes by its mask, the display name with it",
       .step = Step::kUpdate,
       .config = Instance({{"display_name", "cache"}, {"memory_size_gb", 2}}),
       .method = "instances.patch",
       .body = {{"displayName", "cache"}, {"memorySizeGb", 2}},
       .mask = "memorySizeGb",
       .log = std::string("[DEBUG] Updating Instance \"") + kId + "\": "},
      {.name = "a cleared display name is in the mask, not in the body",
       .step = Step::kUpdate,
       .config = Instance(),
       .method = "instances.patch",
       .body = {{"memorySizeGb", 1}},
       .mask = "displayName"},
      {.name = "a read that meets a 404 drops the instance",
       .step = Step::kRefresh,
       .method = "instances.get",
       .answer = Answer::Error(404, "gone", "notFound"),
       .exists = false,
       .log = std::string("[WARN] Removing RedisInstance \"") + kId + "\" because it's gone"},
      {.name = "a delete that meets a 404 succeeds",
       .step = Step::kDestroy,
       .method = "instances.delete",
       .answer = Answer::Error(404, "gone", "notFound"),
       .exists = false,
       .log = "[WARN] Removing Instance because it's gone"},
      {.name = "an operation that failed clears the id",
       .step = Step::kCreate,
       .config = Instance(),
       .op = OperationScript{.error = {{"code", 9}, {"message", "no capacity"}}},
       .error = "Error waiting to create Instance: Error waiting for Creating Instance: Error code 9, message: no "
                "capacity",
       .exists = false},
      {.name = "a wait of 90 s runs a minute, and running out keeps the id",
       .step = Step::kCreate,
       .config = Instance({{"timeouts", {{"create", "90s"}}}}),
       .op = OperationScript{.never = true},
       .error = "Error waiting to create Instance: Error waiting for Creating Instance: timeout while waiting for "
                "state to become 'done: true' (last state: 'done: false', timeout: 1m0s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture for each case keeps state, scripts and the clock of one case out of the next.
    EngineFixture f;
    ASSERT_TRUE(StartRedis(f));
    if (c.step != Step::kCreate) {
      ASSERT_TRUE(f.h->Apply(Instance({{"display_name", "cache"}})));
    }
    // The set-up create was recorded too; clearing it lets the count of one call below mean the
    // step's own request. The scripts follow for the same reason: the set-up has to succeed before
    // a failure is planted.
    f.cloud->ClearRequests();
    if (c.op) f.cloud->ScriptOperation(*c.op);
    if (c.answer) f.cloud->Script({.method = c.method}, *c.answer);
    DebugLog debug;
    const auto start = f.clock.Now();
    platform::Status st = platform::Ok();
    switch (c.step) {
      case Step::kCreate:
      case Step::kUpdate: {
        auto applied = f.h->Apply(c.config);
        if (!applied) st = platform::Fail(applied.error());
        break;
      }
      case Step::kRefresh: st = f.h->Refresh(); break;
      case Step::kDestroy: st = f.h->Destroy(); break;
    }
    // A successful step gives the empty text, the default of `error`, so this one comparison
    // covers success and failure.
    EXPECT_EQ(st ? std::string() : st.error().Message(), c.error);
    EXPECT_EQ(f.h->Exists(), c.exists);
    // State() is dereferenced, so the id is compared only where an instance is expected to exist.
    if (c.exists) {
      EXPECT_EQ(f.h->State()->id, kId);
    }
    if (!c.body.is_null()) {
      auto calls = f.Calls(c.method);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(json::parse(calls[0].body), c.body);
      EXPECT_EQ(Query(calls[0], "updateMask"), c.mask);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(debug.log.Has(c.log)) << debug.log.All();
    }
    // The configured 90 s are cut to whole minutes, so the time passed must lie from 60 s up to,
    // but not including, 90 s.
    if (c.op && c.op->never) {
      const auto waited = f.clock.Now() - start;
      EXPECT_GE(waited, std::chrono::minutes(1));
      EXPECT_LT(waited, std::chrono::seconds(90)) << "a minute, not the 90 s of the time-out";
    }
  }
}

// The region comes from the instance's zone before anything is built from
// it: the name in the body, the create URL and the id agree, with or without
// a provider region.
TEST(RedisInstance, TheNameTheURLAndTheIdNameTheRegionOfTheZone) {
  // The rows cover the order of the sources: a given region beats the zone (west7 over west9-b),
  // the zone beats the provider's region, and the provider's region serves when neither is set.
  const struct {
    const char* name;
    json settings;
    json config;
    std::string region;
  } cases[] = {
      {"the zone's region over the provider's", {{"region", "east1"}}, Instance(), "west9"},
      {"no provider region", json::object(), Instance(), "west9"},
      {"no zone: the provider's region", {{"region", "east1"}}, {{"name", "c"}, {"memory_size_gb", 1}}, "east1"},
      {"a region given", {{"region", "east1"}}, Instance({{"region", "west7"}}), "west7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartRedis(f, c.settings));
    auto applied = f.h->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().Message();
    const std::string name = "projects/p/locations/" + c.region + "/instances/c";
    auto creates = f.Calls("instances.create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].path, "/redis/v1beta1/projects/p/locations/" + c.region + "/instances");
    EXPECT_EQ(Query(creates[0], "instanceId"), "c");
    EXPECT_EQ(json::parse(creates[0].body)["name"], name);
    EXPECT_EQ(f.h->State()->id, name);
    EXPECT_EQ(f.h->Attr("region"), c.region);
    EXPECT_EQ(f.h->Attr("name"), "c");
  }

  // With no region, no zone and no provider region the create has to fail before it sends
  // anything, which the empty request list proves. The fixture is then used again, as the failed
  // apply left no instance behind.
  EngineFixture f;
  ASSERT_TRUE(StartRedis(f, json::object()));
  auto lost = f.h->Apply({{"name", "c"}, {"memory_size_gb", 1}});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().Message(), "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'.");
  EXPECT_TRUE(f.cloud->Requests().empty());

  // A bare network name goes as the link in the instance's project, and the
  // link read back plans nothing.
  ASSERT_TRUE(f.h->Apply(Instance({{"authorized_network", "default"}})));
  EXPECT_EQ(f.Sent("instances.create")["authorizedNetwork"], "projects/p/global/networks/default");
  auto again = f.h->Plan(Instance({{"authorized_network", "default"}}));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

// Sizes and ports may arrive as the text "2" or as the number 2.0, and both must read as the
// integer 2.
TEST(RedisInstance, ReadTakesNumbersAsTextOrNumbersAndImportTakesTheShortForms) {
  EngineFixture f;
  ASSERT_TRUE(StartRedis(f));
  for (const json& n : {json("2"), json(2.0)}) {
    SCOPED_TRACE(n.dump());
    // The same record is stored under both regions, although its name and zone say west9. The ids
    // therefore show that the region comes from the import text: "west9/cache1" gives west9, and
    // the bare "cache1" falls back to the provider's east1.
    json stored = {{"name", "projects/p/locations/west9/instances/cache1"}, {"memorySizeGb", n}, {"port", n},
                   {"locationId", "west9-b"}, {"tier", "BASIC"}, {"connectMode", "DIRECT_PEERING"}};
    f.cloud->Put("redis/v1beta1/projects/p/locations/west9/instances/cache1", stored);
    f.cloud->Put("redis/v1beta1/projects/p/locations/east1/instances/cache1", stored);
    const struct {
      const char* import;
      const char* id;
    } imports[] = {
        {"west9/cache1", "projects/p/locations/west9/instances/cache1"},
        {"cache1", "projects/p/locations/east1/instances/cache1"},
    };
    for (const auto& i : imports) {
      auto imported = f.h->Import(i.import);
      ASSERT_TRUE(imported) << i.import << ": " << imported.error().Message();
      ASSERT_TRUE(f.h->Exists()) << i.import;
      EXPECT_EQ(f.h->State()->id, i.id);
      EXPECT_EQ(f.h->Attr("name"), "cache1");
      EXPECT_EQ(f.h->Attr("project"), "p");
      EXPECT_EQ(f.h->Get("memory_size_gb"), 2);
      EXPECT_EQ(f.h->Get("port"), 2);
    }
  }
}

}  // namespace
}  // namespace provider::databases
