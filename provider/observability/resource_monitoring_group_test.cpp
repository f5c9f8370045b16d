/*
 * Tests the monitoring group resource against a fake cloud: create bodies, whole-object updates,
 * import, delete and the project lock. Most checks compare the recorded requests with the state
 * and a repeated plan. The last test runs two creates on separate threads and holds the first
 * inside the fake service, to show that the second waits for the lock.
 */
#include "provider/observability/resource_monitoring_group.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

constexpr std::string_view kWeb = R"({"display_name": "web", "filter": "resource.type = \"vm\""})";

// Checks the request pair of a create and that id and project follow from the answer, then which
// optional members reach the body.
TEST(MonitoringGroupTest, CreateSendsTheConfiguredMembersAndTheServerNamesTheGroup) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringGroup));
  auto created = f.h->Apply(J(kWeb));
  ASSERT_TRUE(created) << created.error().What();
  const std::string name = f.h->Attr("name");
  EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/groups", "GET /v3/" + name}));
  EXPECT_EQ(f.Sent("groups.create"), J(R"({"displayName": "web", "filter": "resource.type = \"vm\""})"));
  EXPECT_TRUE(name.starts_with("projects/p/groups/")) << name;
  EXPECT_EQ(f.h->State()->id, name);
  EXPECT_EQ(f.h->Attr("project"), "p");

  // A false switch and an empty parent are not sent; a true one is.
  const struct {
    const char* config;
    json body;
  } cases[] = {
      {R"({"display_name": "a", "filter": "f", "is_cluster": false, "parent_name": ""})",
       J(R"({"displayName": "a", "filter": "f"})")},
      {R"({"display_name": "b", "filter": "f", "is_cluster": true})",
       J(R"({"displayName": "b", "filter": "f", "isCluster": true})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // Without a state each case is a create of its own. The requests are not cleared here, so Sent
    // has to give the latest create's body.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply(J(c.config)));
    EXPECT_EQ(f.Sent("groups.create"), c.body);
    auto again = f.h->Plan(J(c.config));
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
}

// Walks one group through a link spelling that changes nothing, a retried conflict, a conflict
// that is final and a move to another project.
TEST(MonitoringGroupTest, AChangeIsOnePutOfEveryConfiguredMemberAndConflictsAreRetried) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringGroup));
  f.cloud->Put("v3/projects/p/groups/1", J(R"({"name": "projects/p/groups/1", "displayName": "root"})"));
  json config = J(R"({"display_name": "web", "filter": "f1", "is_cluster": true,
                      "parent_name": "projects/p/groups/1"})");
  ASSERT_TRUE(f.h->Apply(config));
  const std::string name = f.h->Attr("name");

  // A self link of the same parent is the parent the state holds.
  config["parent_name"] = "https://monitoring.zentaraapis.com/v3/projects/p/groups/1";
  auto same = f.h->Plan(config);
  ASSERT_TRUE(same) << same.error().What();
  EXPECT_TRUE(same->Empty()) << DiffText(*same);

  config["parent_name"] = "projects/p/groups/1";
  config["filter"] = "f2";
  f.cloud->ClearRequests();
  // One conflict is scripted, so the trace shows two PUTs and a single read after the second. The
  // body holds the unchanged members too, since a PUT replaces the group.
  f.cloud->Script({.method = "groups.update"}, Answer::Error(409, "Too many concurrent edits to the project", "aborted"));
  auto updated = f.h->Apply(config);
  ASSERT_TRUE(updated) << updated.error().What();
  EXPECT_EQ(Trace(f), (Strings{"PUT /v3/" + name, "PUT /v3/" + name, "GET /v3/" + name}))
      << "the conflict was retried";
  EXPECT_EQ(f.Sent("groups.update"),
            J(R"({"displayName": "web", "filter": "f2", "isCluster": true, "parentName": "projects/p/groups/1"})"));
  EXPECT_EQ(f.h->Attr("filter"), "f2");
  EXPECT_EQ(f.h->State()->id, name);

  // Another conflict is not the monitoring one: it ends the update.
  f.cloud->Script({.method = "groups.update"}, Answer::Error(409, "already exists", "alreadyExists"));
  // The filter has to differ from the stored "f2", or the Apply would find nothing to change and
  // never reach the scripted conflict.
  config["filter"] = "f3";
  auto refused = f.h->Apply(config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().What().starts_with("Error updating Group \"" + name + "\": ")) << refused.error().What();

  config["project"] = "other";
  auto moved = f.h->Plan(config);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

TEST(MonitoringGroupTest, ImportKeepsItsTextAsTheIdAndDeleteOfAGoneGroupSucceeds) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringGroup));
  f.cloud->Put("v3/projects/p/groups/7", J(R"({"name": "projects/p/groups/7", "displayName": "web",
                                                "filter": "f", "isCluster": true})"));
  // Both import forms are read into the same fields; the id alone differs, as it keeps the typed
  // text.
  const struct {
    std::string id, project;
  } cases[] = {{"p projects/p/groups/7", "p"}, {"projects/p/groups/7", "p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().What();
    EXPECT_EQ(f.h->State()->id, c.id);
    EXPECT_EQ(f.h->Attr("name"), "projects/p/groups/7");
    EXPECT_EQ(f.h->Attr("project"), c.project);
    EXPECT_EQ(f.h->Attr("is_cluster"), "true");
    auto plan = f.h->Plan(J(R"({"display_name": "web", "filter": "f", "is_cluster": true})"));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
  // Saved before the delete so that the gone group can be put back into the state and deleted a
  // second time.
  auto kept = f.h->State();
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Trace(f), (Strings{"DELETE /v3/projects/p/groups/7"}));
  EXPECT_FALSE(f.cloud->Resource("v3/projects/p/groups/7"));
  // A copy of the state that still names it: the delete's 404 is success.
  f.h->SetState(kept);
  auto again = f.h->Destroy();
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_FALSE(f.h->Exists());
}

// Proves the turn-taking without relying on timing: the first create is parked in the service, the
// second is seen asking for the lock, and it must not have arrived by then.
TEST(MonitoringGroupTest, TwoCreatesInOneProjectNeverOverlap) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringGroup));
  DebugLog debug;
  // The first create is held at the service until the second one asks for
  // the project's lock.
  std::promise<void> release;
  // The handler captures this future and the counter by reference, so both have to outlive the two
  // creates, which finish at the get() calls below.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived{0};
  f.cloud->Handle("groups.create", [&](const Recorded& r, FakeCloud& c) {
    // The arrival number decides who waits: number 1 blocks until the release, a later one passes
    // straight through. It also gives the group its name, g1 or g2.
    const int n = ++arrived;
    if (n == 1) released.wait();
    json body = json::parse(r.body);
    body["name"] = "projects/p/groups/g" + std::to_string(n);
    c.Put("v3/" + body["name"].get<std::string>(), body);
    return Answer::JSON(body);
  });
  // A second harness with its own state whose requests go to the same fake cloud, as the combined
  // trace at the end shows.
  platform::vz::Harness other = f.Another();
  // The async policy is needed: a deferred call would run only at get(), and the wait for the
  // first arrival would spin forever.
  auto first = std::async(std::launch::async, [&] { return f.h->Apply(J(kWeb)); });
  while (arrived.load() < 1) std::this_thread::yield();
  // Started after the first create has reached the service, so the first surely holds the lock and
  // the order g1, g2 is fixed.
  auto second = std::async(std::launch::async, [&] { return other.Apply(J(R"({"display_name": "db", "filter": "f"})")); });
  // Counts the logged requests for the lock of project "p". The line is written before the lock is
  // gained, so a waiting create is counted too.
  auto locking = [&] {
    int n = 0;
    for (const std::string& l : debug.log.Lines()) n += l.find("[DEBUG] Locking \"tremlo/groups/p\"") != std::string::npos;
    return n;
  };
  // The wait ends at two lock requests, at a second arrival or after 20 seconds. A missing lock
  // thus shows up as a failed expectation below and not as a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (locking() < 2 && arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(locking(), 2);
  EXPECT_EQ(arrived.load(), 1) << "the second create reached the service while the first held the lock";
  // Has to come before first.get(), which would otherwise wait for a create that is itself waiting
  // for this release.
  release.set_value();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error().What();
  ASSERT_TRUE(b) << b.error().What();
  // The second POST comes after the first create's GET, so the lock covers the read that follows a
  // create as well as the POST.
  EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/groups", "GET /v3/projects/p/groups/g1",
                               "POST /v3/projects/p/groups", "GET /v3/projects/p/groups/g2"}));
}

}  // namespace
}  // namespace provider::observability
