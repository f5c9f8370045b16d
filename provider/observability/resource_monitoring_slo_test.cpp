/*
 * Exercises the service-level objective resource against a fake cloud: validation while planning,
 * the requests of create and update, reads after an import, and the lock shared by objectives of
 * one service. Most tests start from one base configuration and alter it with JSON merge patches.
 * Request traces are compared in full and in order, so an extra read or a retry fails the test.
 * The last test uses threads and a handler that blocks, to hold one create open while a second one
 * tries to start.
 */
#include "provider/observability/resource_monitoring_slo.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

// Seven days is 604800 seconds, the "604800s" expected in the bodies below.
constexpr std::string_view kSloLatency = R"({"service": "shop", "slo_id": "fast", "display_name": "fast pages",
  "goal": 0.9, "rolling_period_days": 7, "basic_sli": [{"latency": [{"threshold": "1s"}]}]})";
// The name an objective gets from service "shop" and `slo_id` "fast"; it is also the state's id
// and the read path.
constexpr std::string_view kSloObject = "projects/p/services/shop/serviceLevelObjectives/fast";

// In a merge patch null removes a member and an array replaces the old one whole, so a patch
// naming `basic_sli` must spell out the complete block.
json SloWith(std::string_view patch) {
  json config = J(kSloLatency);
  config.merge_patch(J(patch));
  return config;
}

// The services the objectives are kept in (the plan of a create reads its
// service, which the service refuses a create in when it does not hold it).
void PutService(EngineFixture& f, const std::string& project, const std::string& service) {
  const std::string name = "projects/" + project + "/services/" + service;
  // The key is the request path without its leading slash.
  f.cloud->Put("v3/" + name, {{"name", name}});
}
void PutShop(EngineFixture& f) { PutService(f, "p", "shop"); }

TEST(SloTest, RefusesGoalsAndPeriodsOutOfBoundsBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringSlo));
  // The cases that pass need the service in place, because the plan of a create reads it.
  PutShop(f);
  const struct {
    const char* patch;
    std::string error;  // "" passes
  } cases[] = {
      {R"({"goal": 0})", "goal 0.000000 must be > 0 and <= 0.999"},
      {R"({"goal": 0.999})", ""},
      {R"({"goal": 0.9999})", "goal 0.999900 must be > 0 and <= 0.999"},
      {R"({"goal": 1})", "goal 1.000000 must be > 0 and <= 0.999"},
      {R"({"rolling_period_days": 30})", ""},
      {R"({"rolling_period_days": 31})", "expected rolling_period_days to be in the range (1 - 30)"},
      {R"({"calendar_period": "WEEK"})", "only one of `calendar_period,rolling_period_days` can be specified"},
      {R"({"rolling_period_days": null})", "one of `calendar_period,rolling_period_days` must be specified"},
      {R"({"rolling_period_days": null, "calendar_period": "week"})", "expected calendar_period to be one of"},
      {R"({"slo_id": "Fast_1"})", "doesn't match regexp"},
  };
  // Accepted cases leave the loop early: their plan does read the parent service, so the check for
  // no requests applies to refused ones only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    f.cloud->ClearRequests();
    auto plan = f.h->Plan(SloWith(c.patch));
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().What();
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().What().find(c.error), std::string::npos) << plan.error().What();
    EXPECT_TRUE(f.Methods().empty());
  }
}

TEST(SloTest, CreateSendsDaysAsADurationAndTheIdOnlyInTheQuery) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringSlo));
  PutShop(f);
  auto created = f.h->Apply(J(kSloLatency));
  ASSERT_TRUE(created) << created.error().What();
  const std::string object(kSloObject);
  // The first GET is the plan reading the parent service, the last one reads the new objective
  // back into the state.
  EXPECT_EQ(Trace(f), (Strings{"GET /v3/projects/p/services/shop",
                               "POST /v3/projects/p/services/shop/serviceLevelObjectives?serviceLevelObjectiveId=fast",
                               "GET /v3/" + object}));
  // Neither "name" nor the service is in the body; both go in the URL only.
  EXPECT_EQ(f.Sent("serviceLevelObjectives.create"), J(R"({"displayName": "fast pages", "goal": 0.9,
    "rollingPeriod": "604800s", "serviceLevelIndicator": {"basicSli": {"latency": {"threshold": "1s"}}}})"));
  EXPECT_EQ(f.h->State()->id, object);
  EXPECT_EQ(f.h->Attr("rolling_period_days"), "7");
  auto again = f.h->Plan(J(kSloLatency));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // Without an id the server makes one, which the read stores.
  f.h->SetState(std::nullopt);
  f.cloud->ClearRequests();
  // The null removes `slo_id`, and the empty `location` tests that an empty set is left out of the
  // indicator sent.
  json unnamed = SloWith(R"({"slo_id": null, "basic_sli": [{"latency": [{"threshold": "2s"}],
                                                             "method": ["Get"], "location": []}]})");
  ASSERT_TRUE(f.h->Apply(unnamed));
  const auto posts = f.Calls("serviceLevelObjectives.create");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(core::Query(posts[0], "serviceLevelObjectiveId"), "");
  EXPECT_EQ(Body(posts[0])["serviceLevelIndicator"],
            J(R"({"basicSli": {"latency": {"threshold": "2s"}, "method": ["Get"]}})"));
  const std::string name = f.h->Attr("name");
  EXPECT_TRUE(name.starts_with("projects/p/services/shop/serviceLevelObjectives/")) << name;
  // The expected id is the text after the last slash of the name the server made.
  EXPECT_EQ(f.h->Attr("slo_id"), name.substr(name.rfind('/') + 1));

  // The moved configurations below point at these services; they exist so that the plan can read
  // the new parent.
  PutService(f, "p", "cart");
  PutService(f, "q", "shop");
  // Each patch changes one part of the objective's path, and each has to force a replacement
  // instead of an update.
  for (const char* moved : {R"({"service": "cart"})", R"({"slo_id": "slow"})", R"({"project": "q"})"}) {
    json config = unnamed;
    config.merge_patch(J(moved));
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew()) << moved;
  }
}

TEST(SloTest, UpdatesCarryTheWholeIndicatorAndMaskWhatChanged) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringSlo));
  PutShop(f);
  json config = J(kSloLatency);
  ASSERT_TRUE(f.h->Apply(config));
  const std::string object(kSloObject);
  // The indicator as first created, expected in the body of every update that does not change it.
  const json latency = J(R"({"basicSli": {"latency": {"threshold": "1s"}}})");
  // The patches add up in `config`, so "pages" from the first step stays in the later bodies. In
  // the second step the mask names `rollingPeriod` although the body lacks it, which is how the
  // update tells the service that the field was removed.
  const struct {
    const char* patch;
    std::string mask;
    json sent;
  } steps[] = {
      {R"({"display_name": "pages"})", "displayName",
       J(R"({"displayName": "pages", "goal": 0.9, "rollingPeriod": "604800s"})")},
      {R"({"rolling_period_days": null, "calendar_period": "MONTH"})", "rollingPeriod,calendarPeriod",
       J(R"({"displayName": "pages", "goal": 0.9, "calendarPeriod": "MONTH"})")},
      {R"({"goal": 0.95, "basic_sli": [{"latency": [{"threshold": "3s"}], "version": ["v1"]}]})",
       "goal,serviceLevelIndicator",
       J(R"({"displayName": "pages", "goal": 0.95, "calendarPeriod": "MONTH",
             "serviceLevelIndicator": {"basicSli": {"latency": {"threshold": "3s"}, "version": ["v1"]}}})")},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.patch);
    config.merge_patch(J(s.patch));
    json sent = s.sent;
    // Fills in the unchanged indicator, so the table spells it out only for the step that changes
    // it.
    if (!sent.contains("serviceLevelIndicator")) sent["serviceLevelIndicator"] = latency;
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().What();
    // The mask follows the row order of the field table, not the order of members in the patch.
    EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + object + "?updateMask=" + s.mask, "GET /v3/" + object}));
    EXPECT_EQ(f.Sent("serviceLevelObjectives.patch"), sent);
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }

  // A conflict about concurrent edits is not retried for objectives.
  config["goal"] = 0.5;
  f.cloud->ClearRequests();
  f.cloud->Script({.method = "serviceLevelObjectives.patch"}, Answer::Error(409, "Too many concurrent edits", "aborted"));
  auto refused = f.h->Apply(config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().What().starts_with("Error updating Slo \"" + object + "\": ")) << refused.error().What();
  // One call means the 409 was reported at once; a retry would show up as a second patch.
  EXPECT_EQ(f.Calls("serviceLevelObjectives.patch").size(), 1u);
}

TEST(SloTest, ReadsTurnPeriodsIntoDaysAndAnImportFindsItsService) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringSlo));
  const std::string object(kSloObject);
  json stored = J(R"({"name": "projects/p/services/shop/serviceLevelObjectives/fast", "displayName": "fast pages",
                      "goal": 0.9, "rollingPeriod": "604800s",
                      "serviceLevelIndicator": {"basicSli": {"latency": {"threshold": "1s"}}}})");
  // Placed in the cloud directly, without a create, so the state can learn about the objective
  // only from the import.
  f.cloud->Put("v3/" + object, stored);
  // The two accepted import forms, with and without the project in front; each has to be kept as
  // the id exactly as given.
  for (const std::string& id : {"p " + object, object}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().What();
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("service"), "shop");
    EXPECT_EQ(f.h->Attr("slo_id"), "fast");
    EXPECT_EQ(f.h->Attr("project"), "p");
    // `service` and `slo_id` both force a replacement when they change, so an import that missed
    // either would not give an empty plan.
    auto plan = f.h->Plan(J(kSloLatency));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }

  // Days are whole: 90000 / 86400 gives 1 and 3600 / 86400 gives 0, while empty or unreadable text
  // leaves the field unset. An empty indicator keeps the stored threshold "1s", but an indicator
  // of another kind clears it.
  const struct {
    const char* answer;
    std::string days;           // "" unset
    std::string threshold;      // the stored indicator after the read
  } reads[] = {
      {R"({"rollingPeriod": "90000s"})", "1", "1s"},
      {R"({"rollingPeriod": "3600s"})", "0", "1s"},
      {R"({"rollingPeriod": ""})", "", "1s"},
      {R"({"rollingPeriod": "a week"})", "", "1s"},
      {R"({"serviceLevelIndicator": {}})", "7", "1s"},
      {R"({"serviceLevelIndicator": {"requestBased": {}}})", "7", ""},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.answer);
    // Importing again resets the state to the stored objective, so a threshold that is kept comes
    // from there and not from the previous row.
    ASSERT_TRUE(f.h->Import(object));
    json answer = stored;
    const json members = J(r.answer);
    // Members are replaced whole, not merged, so {} really takes the basic indicator out of the
    // answer.
    for (const auto& [member, value] : members.items()) answer[member] = value;
    f.cloud->Put("v3/" + object, answer);
    // As scripted: the service leaves empty objects and texts out.
    f.cloud->Script({.http_method = "GET", .path = "/v3/" + object}, torvane_testing::fakecloud::Answer::JSON(answer));
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("rolling_period_days"), r.days);
    EXPECT_EQ(f.h->Attr("basic_sli.0.latency.0.threshold"), r.threshold);
    // Restores the full objective for the import of the next row.
    f.cloud->Put("v3/" + object, stored);
  }
}

TEST(SloTest, ChangesToObjectivesOfOneServiceNeverOverlap) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringSlo));
  PutShop(f);
  DebugLog debug;
  // The first create waits on this inside the handler, and so keeps the lock until the test lets
  // go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived{0};
  f.cloud->Handle("serviceLevelObjectives.create", [&](const Recorded& r, FakeCloud& c) {
    const int n = ++arrived;
    // Only the first arrival waits. A second create that got past the lock would run through
    // freely and raise `arrived` to 2, where the test can see it.
    if (n == 1) released.wait();
    json body = json::parse(r.body);
    // The lookup is used unchecked because the create URL always carries this parameter.
    body["name"] = "projects/p/services/shop/serviceLevelObjectives/" + r.query.find("serviceLevelObjectiveId")->second;
    c.Put("v3/" + body["name"].get<std::string>(), body);
    return Answer::JSON(body);
  });
  // A second harness lets two applies run at once, each with its own state.
  platform::vz::Harness other = f.Another();
  auto first = std::async(std::launch::async, [&] { return f.h->Apply(J(kSloLatency)); });
  while (arrived.load() < 1) std::this_thread::yield();
  // Started only once the first create is inside the handler, so it is certain which of the two
  // holds the lock.
  auto second = std::async(std::launch::async, [&] { return other.Apply(SloWith(R"({"slo_id": "slow"})")); });
  // Counts attempts, not successes: the line is written before the lock is obtained, so the
  // waiting create is counted too.
  auto locking = [&] {
    int n = 0;
    for (const std::string& l : debug.log.Lines())
      n += l.find("[DEBUG] Locking \"monitoring/project/p/service/shop\"") != std::string::npos;
    return n;
  };
  // The wait ends when both creates have logged their attempt, when a second one reaches the
  // service, or after 20 seconds, so a failure cannot leave the loop spinning.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (locking() < 2 && arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // These must not be ASSERTs: returning before the release would block in the destructors of the
  // `std::async` futures, which wait for their tasks.
  EXPECT_EQ(locking(), 2);
  EXPECT_EQ(arrived.load(), 1) << "the second create reached the service while the first held the lock";
  // Has to come before the two `get()` calls, as the first create cannot finish until then.
  release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error().What();
  ASSERT_TRUE(b) << b.error().What();
  // Both creates went through in the end: the lock delayed the second one and did not drop it.
  EXPECT_EQ(f.Calls("serviceLevelObjectives.create").size(), 2u);
}

}  // namespace
}  // namespace provider::observability
