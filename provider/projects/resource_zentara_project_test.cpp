/*
 * Drives the zentara_project resource through the provider harness against an in-process fake
 * cloud and checks both the resulting state and the exact requests sent. ProjectTest starts the
 * cloud, points the provider's endpoints at it and gives both the same TracingClock, so waits run
 * on fake time and are recorded. Tests arrange cloud records through ProjectCloud or queue answers
 * with Script, act through Apply, Plan, Refresh, Import or Destroy, then compare Trace(), Calls(),
 * the harness state and the stored project. Requests accumulate within a test until ClearRequests,
 * so a test clears them before the step it wants to count. Recorded pauses are not cleared with
 * them.
 */
#include "provider/projects/resource_zentara_project.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "platform/constants.h"
#include "platform/env.h"
#include "platform/format.h"
#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/projects/project_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using nlohmann::json;
using platform::vz::InstanceState;
using projecttest::ProjectCloud;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using Strings = std::vector<std::string>;

// The fake clock, also noting how many requests the cloud had seen at each
// pause, so that pauses can be placed among the requests.
class TracingClock final : public platform::Clock {
 public:
  platform::TimePoint Now() override { return clock.Now(); }
  std::chrono::steady_clock::time_point Steady() override { return clock.Steady(); }
  void Sleep(platform::Duration d) override {
    {
      // The inner block drops the lock before the sleep is forwarded, so the mutex is not held
      // while the fake clock runs. A pause taken before SetUp has set the cloud pointer is
      // recorded with count 0.
      std::lock_guard l(mu);
      pauses.emplace_back(cloud ? cloud->Requests().size() : 0, d);
    }
    clock.Sleep(d);
  }
  // Returns a copy made under the lock, so a caller can walk it while other threads go on
  // sleeping.
  std::vector<std::pair<std::size_t, platform::Duration>> Pauses() {
    std::lock_guard l(mu);
    return pauses;
  }

  torvane_testing::FakeClock clock;
  // Not owned. It stays null while the cloud is being started, because the clock has to exist
  // first and is handed to that start.
  FakeCloud* cloud = nullptr;

 private:
  std::mutex mu;
  std::vector<std::pair<std::size_t, platform::Duration>> pauses;
};

// Leaves out the first letter so that both "operations.get" and a longer name ending in
// "Operations.get" match. Trace() can then fold the polls of different services alike.
bool IsOperationPoll(const Recorded& r) { return r.method.ends_with("perations.get"); }

// The provider with the project type against the fake cloud; operations
// finish after two polls.
class ProjectTest : public ::testing::Test {
 protected:
  // Read by SetUp, which gtest calls after construction, so an override in a derived fixture takes
  // effect before the cloud starts.
  virtual int PageSize() const { return 0; }

  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = ProjectCloud::Services(), .operation_polls = 2, .page_size = PageSize()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    // Set before the provider is configured, so each pause the provider takes is counted against
    // this cloud's requests.
    clock.cloud = cloud.get();
    projects.emplace(*cloud);
    core::LoadEnv env{.baseTransport = c->transport, .clock = &clock};
    // Only the project type is registered by hand here, under the same name the harness is then
    // told to drive.
    auto p = core::providerWithoutTables(env);
    p->resources.emplace("zentara_project", *resourceZentaraProject());
    harness.emplace(*p, "zentara_project");
    // The URL already ends in a slash. Three services share the v1/ prefix while compute has its
    // own, which is why the traces show /v1/... for projects, billing and services but
    // /compute/v1/... for networks and firewalls.
    const std::string root = cloud->URL();
    ASSERT_TRUE(harness->Configure({{"access_token", "tok-project-7"},
                                    {"resource_manager_custom_endpoint", root + "v1/"},
                                    {"cloud_billing_custom_endpoint", root + "v1/"},
                                    {"service_usage_custom_endpoint", root + "v1/"},
                                    {"compute_custom_endpoint", root + "compute/v1/"}}));
  }
  // Some tests set VZ_LOG and may leave early on a failed ASSERT. Clearing it here keeps their log
  // level from reaching the next test.
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }

  // "METHOD /path" per request, a run of operation polls as one "wait"
  // entry, and "pause Ns" for the pauses outside those waits.
  Strings Trace() {
    // Pause counts must not decrease for the merge below to work, since its index only moves
    // forward. That holds as long as a test does not clear the requests after a pause it has
    // already recorded.
    std::vector<Recorded> requests = cloud->Requests();
    auto pauses = clock.Pauses();
    Strings out;
    std::size_t next = 0;
    // Runs one step past the last request, so that pauses taken after it, whose count equals the
    // number of requests, are still emitted.
    for (std::size_t i = 0; i <= requests.size(); ++i) {
      bool inWait = i < requests.size() && IsOperationPoll(requests[i]);
      // A pause with count i lies just before request i, counting from zero. If that request is a
      // poll, the pause belongs to the wait and is dropped. For POST, poll, poll, GET with pauses
      // at counts 1, 2 and 3, the first two vanish and the result is POST, wait, pause, GET.
      for (; next < pauses.size() && pauses[next].first == i; ++next)
        if (!inWait)
          out.push_back(platform::Sprintf(
              "pause %ds", std::chrono::duration_cast<std::chrono::seconds>(pauses[next].second).count()));
      if (i == requests.size()) break;
      if (inWait) {
        // Polls join the entry before them, so two operations awaited back to back, with nothing
        // between them, would also show as a single "wait".
        if (out.empty() || out.back() != "wait") out.push_back("wait");
        continue;
      }
      out.push_back(requests[i].http_method + " " + requests[i].path);
    }
    return out;
  }
  // Matches the API method name, such as "projects.get", not the HTTP verb. The result is a copy,
  // so it stays valid after ClearRequests.
  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // Counts over the whole test, including the pauses inside operation waits that Trace() leaves
  // out.
  int PausesOf(platform::Duration d) {
    int n = 0;
    for (const auto& p : clock.Pauses()) n += p.second == d;
    return n;
  }
  // A live project as a create leaves it, and the state it reads into.
  void Existing(json extra = json::object()) {
    // Keys in extra replace the same top-level keys of this record. The import then reads the
    // record into state, and clearing the requests afterwards makes a later trace start at the
    // step under test. A failed ASSERT in this helper ends only the helper, not the test that
    // called it.
    json record = {{"projectId", "p-one"}, {"name", "P one"}, {"projectNumber", "4242"},
                   {"parent", {{"type", "organization"}, {"id", "456"}}}, {"labels", {{"env", "dev"}}}};
    record.update(extra);
    projects->PutProject(record);
    ASSERT_TRUE(harness->Import("projects/p-one"));
    cloud->ClearRequests();
  }
  // Gives a null json when the project is not stored. On that, value() throws, while [] yields
  // null, so a check through either cannot pass by accident against a real expected value.
  json Stored() const { return projects->Project("p-one").value_or(json()); }

  // Members are destroyed in reverse order: the harness goes before the cloud, and the clock,
  // whose address was given to both, goes last. Keep the clock first.
  TracingClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::optional<ProjectCloud> projects;
  std::optional<platform::vz::Harness> harness;
};

TEST_F(ProjectTest, CreateUnderAFolderWithBilling) {
  auto applied = harness->Apply({{"project_id", "p-one"},
                                 {"name", "P one"},
                                 {"folder_id", "folders/123"},
                                 {"billing_account", "B"},
                                 {"labels", {{"env", "dev"}}}});
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the new id first: one a project holds is refused there.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "POST /v1/billingAccounts/B:testIamPermissions", "POST /v1/projects", "wait",
                              "PUT /v1/projects/p-one/billingInfo", "GET /v1/projects/p-one/billingInfo",
                              "pause 10s", "GET /v1/projects/p-one", "GET /v1/projects/p-one/billingInfo"}));
  // The fake finishes an operation after two polls, and Trace() shows those two as its one "wait".
  EXPECT_EQ(Calls("operations.get").size(), 2u);
  EXPECT_EQ(json::parse(Calls("billingAccounts.testIamPermissions").at(0).body),
            json({{"permissions", {"billing.resourceAssociations.create"}}}));
  // The configuration says "folders/123", but the parent is sent as a type plus the bare id "123".
  EXPECT_EQ(json::parse(Calls("projects.create").at(0).body),
            json({{"projectId", "p-one"},
                  {"name", "P one"},
                  {"parent", {{"type", "folder"}, {"id", "123"}}},
                  {"labels", {{"env", "dev"}}}}));
  // The link request carries the prefixed account name, while configuration and state hold the
  // bare "B".
  EXPECT_EQ(json::parse(Calls("projects.updateBillingInfo").at(0).body), json({{"billingAccountName", "billingAccounts/B"}}));
  EXPECT_EQ(harness->State()->id, "projects/p-one");
  // State keeps the bare id, which is why the plan below can name the folder "123" and find no
  // difference.
  EXPECT_EQ(harness->Attr("folder_id"), "123");
  EXPECT_EQ(harness->Attr("org_id"), "");
  EXPECT_EQ(harness->Attr("billing_account"), "B");
  EXPECT_EQ(harness->Attr("number"), Stored().value("projectNumber", "?"));
  EXPECT_EQ(projects->BillingAccount("p-one"), "B");
  // Nothing left to do.
  auto again = harness->Plan(
      {{"project_id", "p-one"}, {"name", "P one"}, {"folder_id", "123"}, {"billing_account", "B"}, {"labels", {{"env", "dev"}}}});
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty());
}

TEST_F(ProjectTest, CreateWithoutBillingSendsNoBillingRequest) {
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}}));
  // The closing billingInfo GET comes from the read that follows a create. What is absent without
  // an account is the permission test, the link PUT and the GET that verifies the link.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "POST /v1/projects", "wait", "pause 10s", "GET /v1/projects/p-one",
                              "GET /v1/projects/p-one/billingInfo"}));
  EXPECT_EQ(harness->Attr("org_id"), "456");
}

// A project id another live project holds is refused before any write: on
// a create, and on a replacement, whose old project stays. One pending
// deletion reads as gone, and is left to the create.
TEST_F(ProjectTest, AnIdAnotherProjectHoldsIsRefusedBeforeAnyWrite) {
  // Two projects held by others: p-two is live and must block a create, p-three is pending
  // deletion and must let the plan through.
  for (const char* id : {"p-two", "p-three"})
    projects->PutProject({{"projectId", id}, {"name", "Theirs"}, {"projectNumber", "77"},
                          {"lifecycleState", std::string(id) == "p-two" ? "ACTIVE" : "DELETE_REQUESTED"},
                          {"parent", {{"type", "organization"}, {"id", "456"}}}});
  auto pending = harness->Plan({{"project_id", "p-three"}, {"name", "P one"}, {"org_id", "456"}});
  ASSERT_TRUE(pending) << pending.error().What();
  const std::string refused = "error creating project p-two (P one): the project id is held by another project";
  const json config = {{"project_id", "p-two"}, {"name", "P one"}, {"org_id", "456"}};
  auto plan = harness->Plan(config);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().What(), refused);
  // Puts p-one into state, so the same configuration now means replacing p-one by p-two. It also
  // clears the requests, so the trace below covers this apply alone: one GET of the new id, with
  // no delete of p-one.
  Existing();
  auto replaced = harness->Apply(config);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().What(), refused);
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-two"}));
  EXPECT_EQ(harness->State()->id, "projects/p-one");
  EXPECT_EQ(Stored().value("lifecycleState", "ACTIVE"), "ACTIVE");
}

TEST_F(ProjectTest, CreateRefusalsBeforeAnyProjectRequest) {
  struct Case {
    const char* name;
    json config;
    // With no value, the cloud's permissions stay as they are and the plan is expected to refuse
    // the configuration. An empty set means nothing is granted.
    std::optional<std::set<std::string>> granted;
    std::string error;
  };
  const Case cases[] = {
      {"org and folder",
       {{"org_id", "456"}, {"folder_id", "123"}},
       std::nullopt,
       "'org_id' and 'folder_id' cannot be both set."},
      {"billing permission missing",
       {{"org_id", "456"}, {"billing_account", "B"}},
       std::set<std::string>{},
       "failed pre-requisites: missing permission on \"billingAccounts/B\": billing.resourceAssociations.create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    // Tests whether the optional holds a set, not whether the set has entries, so the empty set of
    // the second case does reach GrantOnly.
    if (c.granted) projects->GrantOnly(*c.granted);
    json config = {{"project_id", "p-one"}, {"name", "P one"}};
    config.update(c.config);
    auto applied = harness->Apply(config);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().What(), c.error);
    EXPECT_TRUE(Calls("projects.create").empty());
    // Both containers at once are refused by the plan, before the billing
    // permission test.
    if (!c.granted) {
      auto planned = harness->Plan(config);
      ASSERT_FALSE(planned);
      EXPECT_EQ(planned.error().What(), c.error);
      EXPECT_TRUE(Calls("billingAccounts.testIamPermissions").empty());
    }
    EXPECT_FALSE(harness->Exists());
  }
  // A permission test that fails is reported as such.
  cloud->Script({.method = "billingAccounts.testIamPermissions"}, Answer::Error(403, "Forbidden", "forbidden"));
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"billing_account", "B"}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(),
              HasSubstr("failed pre-requisites: failed to check permissions on billing account \"billingAccounts/B\": "));
}

TEST_F(ProjectTest, BillingThatReadsBackWrongTimesOutAndKeepsTheId) {
  // Three wrong answers exhaust the create's check. With fewer, the next read would reach the
  // fake's own record, which by then links B, and the create would go on.
  cloud->Script({.method = "projects.getBillingInfo"}, Answer::JSON({{"billingAccountName", "billingAccounts/C"}}), 3);
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"billing_account", "B"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(),
            "Timed out waiting for billing account to return correct value.  Waiting for B, got C.");
  // A pause follows each wrong read, the last included: three reads and three pauses of 3s, so 9s
  // on the fake clock. A correct first read pauses not at all, as the create trace with billing
  // shows.
  EXPECT_EQ(PausesOf(std::chrono::seconds(3)), 3);
  EXPECT_EQ(Calls("projects.getBillingInfo").size(), 3u);
  Strings trace = Trace();
  // The total above counts pauses anywhere. Finding the same three in the trace shows that none of
  // them fell inside an operation wait.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "pause 3s"), 3);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "pause 10s"), 0) << "the create stops at the billing link";
  // The project already exists in the cloud when the link check gives up. Losing the id here would
  // leave it unmanaged, and a retry would be refused because the id is taken.
  ASSERT_TRUE(harness->State());
  EXPECT_EQ(harness->State()->id, "projects/p-one");
}

// An operation that ended in an error made no project, so its id is dropped from state. A wait
// that ran out proves nothing about the outcome, so the id is kept for a later refresh to settle.
TEST_F(ProjectTest, OnlyAnOperationThatFinishedWithAnErrorClearsTheId) {
  struct Case {
    const char* name;
    Answer poll;
    // How many polls get this answer. One is enough for a finished operation, while the unfinished
    // answer must be repeated often enough to outlast the whole wait.
    int times;
    std::string error;
    bool kept;
  };
  const Case cases[] = {
      {"operation failed",
       Answer::JSON({{"name", "operations/failed"}, {"done", true}, {"error", {{"code", 9}, {"message", "no quota"}}}}),
       1, "Error code 9, message: no quota", false},
      {"wait ran out", Answer::JSON({{"name", "operations/slow"}, {"done", false}}), 1000,
       "Error waiting for creating project: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the state and the cloud record are reset. A project left over from the previous case
    // would make the plan refuse p-one as held by another project.
    harness->SetState(std::nullopt);
    cloud->Remove(ProjectCloud::ProjectKey("p-one"));
    cloud->Script({.method = "operations.get"}, c.poll, c.times);
    auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}});
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().What(), HasSubstr(c.error));
    EXPECT_EQ(harness->Exists(), c.kept);
    if (c.kept) {
      EXPECT_EQ(harness->State()->id, "projects/p-one");
      // The next run finds the project the cloud made meanwhile.
      ASSERT_TRUE(harness->Refresh());
      EXPECT_EQ(harness->Attr("number"), Stored().value("projectNumber", "?"));
    }
  }
}

class ProjectPagedTest : public ProjectTest {
 protected:
  // One item per page, so the three firewall rules of the test below cannot arrive in a single
  // list answer.
  int PageSize() const override { return 1; }
};

TEST_F(ProjectPagedTest, WithoutAutoCreatedNetworkTheDefaultNetworkIsRemoved) {
  const std::string compute = "compute." + std::string(platform::constants::ServiceHostSuffix);
  // Network and rules are stored before the project is created, because the create removes them
  // within the same apply.
  projects->PutNetwork("p-one", "default");
  for (const char* rule : {"allow-icmp", "allow-internal", "allow-ssh"})
    projects->PutFirewall("p-one", rule, "default");
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"auto_create_network", false}});
  ASSERT_TRUE(applied) << applied.error().What();

  const std::string fw = "/compute/v1/projects/p-one/global/firewalls";
  // Rules go one page at a time: list, delete what the page holds, wait, list again. With three
  // rules the lists see three, two and one left, and the last page announces no further one, so no
  // fourth list is sent. The network is deleted only after its rules. Compute is enabled before
  // the first compute request.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "POST /v1/projects", "wait", "pause 10s", "GET /v1/projects/p-one",
                              "GET /v1/projects/p-one/billingInfo",
                              "POST /v1/projects/p-one/services/" + compute + ":enable", "wait",
                              "GET /v1/projects/p-one/services",
                              "GET " + fw, "DELETE " + fw + "/allow-icmp", "wait",
                              "GET " + fw, "DELETE " + fw + "/allow-internal", "wait",
                              "GET " + fw, "DELETE " + fw + "/allow-ssh", "wait",
                              "DELETE /compute/v1/projects/p-one/global/networks/default", "wait"}));
  // Each deletion shrinks the set being listed, so the next list starts from the front instead of
  // using a page token. A token from before the deletion could skip rules.
  for (const Recorded& list : Calls("firewalls.list")) {
    EXPECT_EQ(list.query.count("pageToken"), 0u);
    ASSERT_EQ(list.query.count("filter"), 1u);
    // The filter holds the full network URL, built from the configured compute endpoint, so it
    // follows the fake's address.
    EXPECT_EQ(list.query.find("filter")->second,
              "network eq " + cloud->URL() + "compute/v1/projects/p-one/global/networks/default");
  }
  EXPECT_FALSE(projects->Has("projects/p-one/global/networks/default"));
  EXPECT_FALSE(projects->Has("projects/p-one/global/firewalls/allow-ssh"));
  // The directive is not read back.
  EXPECT_EQ(harness->Attr("auto_create_network"), "false");
}

TEST_F(ProjectPagedTest, AMissingDefaultNetworkIsFine) {
  // Both expected messages are at DEBUG level, so the level is raised before the capture and the
  // apply.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  torvane_testing::LogCapture log(3);
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"auto_create_network", false}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_TRUE(log.Has("[DEBUG] Default network not found for project \"p-one\", no need to delete it")) << log.All();
  EXPECT_TRUE(log.Has("[DEBUG] Found 0 firewall rules in \"default\" network")) << log.All();
  // The delete is sent without looking the network up first. Its absence is learned from that
  // answer and logged instead of failing the create.
  EXPECT_EQ(Calls("networks.delete").size(), 1u);
}

// Unlike a network that is not there, a rule that cannot be deleted fails the apply. The project
// exists by then, so its id must stay in state.
TEST_F(ProjectPagedTest, OtherFailuresOfTheNetworkRemovalKeepTheProject) {
  projects->PutNetwork("p-one", "default");
  projects->PutFirewall("p-one", "allow-ssh", "default");
  cloud->Script({.method = "firewalls.delete"}, Answer::Error(400, "The firewall is in use", "resourceInUseByAnotherResource"));
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"auto_create_network", false}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(),
              HasSubstr("Error deleting default network in project p-one: Error deleting firewall: "));
  EXPECT_EQ(harness->State()->id, "projects/p-one");
}

TEST_F(ProjectTest, ReadDropsProjectsThatAreGoneOrNotActive) {
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "WARN"));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The whole message is given where one is expected, because it must name the project and, for
    // a wrong state, that state.
    std::string logged;  // "" : no warning
  };
  const Case cases[] = {
      {"forbidden", [&] { cloud->Script({.method = "projects.get"}, Answer::Error(403, "The caller does not have permission", "forbidden")); }, ""},
      {"deletion requested", [&] { projects->PutProject(json{{"projectId", "p-one"}, {"name", "P one"}, {"projectNumber", "4242"}, {"lifecycleState", "DELETE_REQUESTED"}}); },
       "[WARN] Removing project 'p-one' because its state is 'DELETE_REQUESTED' (requires 'ACTIVE')."},
      {"not found", [&] { cloud->Remove(ProjectCloud::ProjectKey("p-one")); }, "[WARN] Removing Project \"p-one\" because it's gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in each round, since the previous case ended with the project dropped from state.
    Existing();
    // Runs after Existing() because the import in there reads the project too, and would use up a
    // scripted answer meant for the refresh.
    c.arrange();
    torvane_testing::LogCapture log(3);
    // The refresh itself succeeds in all three cases. Even the 403 counts as a project that is
    // gone, not as an error, and is the one case without a warning.
    ASSERT_TRUE(harness->Refresh());
    EXPECT_FALSE(harness->Exists());
    if (c.logged.empty())
      EXPECT_FALSE(log.Has("[WARN]")) << log.All();
    else
      EXPECT_TRUE(log.Has(c.logged)) << log.All();
  }
}

TEST_F(ProjectTest, ReadOfTheBillingLink) {
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "WARN"));
  Existing({{"billing_account", "B"}});
  projects->SetBillingAccount("p-one", "B");
  ASSERT_TRUE(harness->Refresh());
  EXPECT_EQ(harness->Attr("billing_account"), "B");

  // A billing API that is off leaves the value; an empty link is a
  // project unlinked (outside), which the next plan links again.
  cloud->Script({.method = "projects.getBillingInfo"},
                Answer::Error(403, "Cloud Billing API has not been used", "accessNotConfigured"));
  {
    // The scripted 403 serves one read only, so the refresh after this block gets the fake's own
    // answer again.
    torvane_testing::LogCapture log(1);
    ASSERT_TRUE(harness->Refresh());
    EXPECT_TRUE(log.Has("[WARN] Billing info API not enabled, please enable it to read billing info about project "
                        "\"p-one\": "))
        << log.All();
  }
  EXPECT_EQ(harness->Attr("billing_account"), "B");
  projects->SetBillingAccount("p-one", "");
  ASSERT_TRUE(harness->Refresh());
  EXPECT_EQ(harness->Attr("billing_account"), "");

  // An account name without the "billingAccounts/" prefix fails the read, so a malformed value is
  // not stored.
  cloud->Script({.method = "projects.getBillingInfo"}, Answer::JSON({{"billingAccountName", "accounts/B"}}));
  auto bad = harness->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().What(),
            "Error parsing billing account for project \"projects/p-one\". Expected value to begin with "
            "'billingAccounts/' but got accounts/B");
  // The same status as the switched-off API above, but another reason. Only "accessNotConfigured"
  // is tolerated; a plain "forbidden" is an error.
  cloud->Script({.method = "projects.getBillingInfo"}, Answer::Error(403, "Forbidden", "forbidden"));
  bad = harness->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), HasSubstr("Error reading billing account for project \"projects/p-one\": "));
}

TEST_F(ProjectTest, UpdateSendsTheWholeRecordOncePerChange) {
  Existing();
  json wanted = {{"project_id", "p-one"}, {"name", "P two"}, {"org_id", "456"}, {"labels", {{"env", "prod"}}}};
  ASSERT_TRUE(harness->Apply(wanted));
  // Name and labels change, which makes two PUTs, yet the project is fetched just once before
  // them: the second PUT builds on the record the first one sent. The last two GETs are the read
  // after the update.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "PUT /v1/projects/p-one", "PUT /v1/projects/p-one",
                              "GET /v1/projects/p-one", "GET /v1/projects/p-one/billingInfo"}));
  auto puts = Calls("projects.update");
  json first = json::parse(puts.at(0).body), second = json::parse(puts.at(1).body);
  EXPECT_EQ(first["name"], "P two");
  // The first PUT carries the new name with the old labels. The parent and project number go along
  // unchanged because the record is sent whole.
  EXPECT_EQ(first["labels"], json({{"env", "dev"}}));
  EXPECT_EQ(first["parent"], json({{"type", "organization"}, {"id", "456"}}));
  EXPECT_EQ(first["projectNumber"], "4242");
  EXPECT_EQ(second["name"], "P two");
  EXPECT_EQ(second["labels"], json({{"env", "prod"}}));
  EXPECT_EQ(Stored()["labels"], json({{"env", "prod"}}));

  // Removing every label sends a record without labels.
  cloud->ClearRequests();
  wanted.erase("labels");
  ASSERT_TRUE(harness->Apply(wanted));
  // Only the labels differ from state now, so a single PUT is expected.
  ASSERT_EQ(Calls("projects.update").size(), 1u);
  EXPECT_FALSE(json::parse(Calls("projects.update").at(0).body).contains("labels"));
  EXPECT_FALSE(Stored().contains("labels"));
}

TEST_F(ProjectTest, AFailingSecondUpdateKeepsTheFirst) {
  Existing();
  cloud->Script({.method = "projects.update"}, Answer::JSON(json::object()));  // the name goes through
  // Scripted answers are used in the order they were queued, so this one meets the label update,
  // the second PUT of the apply.
  cloud->Script({.method = "projects.update"}, Answer::Error(400, "Invalid label", "badRequest"));
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P two"}, {"org_id", "456"}, {"labels", {{"env", "Prod!"}}}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(), HasSubstr("Error updating project \"P two\": "));
  // State records each step as it succeeds: the new name is kept while the labels stay at their
  // old value, so the next plan proposes only the labels.
  EXPECT_EQ(harness->Attr("name"), "P two");
  EXPECT_EQ(harness->Attr("labels.env"), "dev");
}

TEST_F(ProjectTest, UpdateMovesBetweenFolderAndOrganization) {
  Existing();
  // The document names only its new container; the state still has the old.
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"folder_id", "folders/123"}, {"labels", {{"env", "dev"}}}}));
  ASSERT_EQ(Calls("projects.update").size(), 1u);
  EXPECT_EQ(json::parse(Calls("projects.update").at(0).body)["parent"], json({{"type", "folder"}, {"id", "123"}}));
  EXPECT_EQ(harness->Attr("folder_id"), "123");
  // The old container has to leave state. Otherwise the project would appear to have both an
  // organization and a folder.
  EXPECT_EQ(harness->Attr("org_id"), "");

  cloud->ClearRequests();
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"labels", {{"env", "dev"}}}}));
  ASSERT_EQ(Calls("projects.update").size(), 1u);
  EXPECT_EQ(json::parse(Calls("projects.update").at(0).body)["parent"], json({{"type", "organization"}, {"id", "456"}}));
  EXPECT_EQ(harness->Attr("org_id"), "456");

  // Both named anew is still refused.
  cloud->ClearRequests();
  // Both values differ from what state holds, so neither can be taken for a leftover of the old
  // container.
  auto both = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "457"}, {"folder_id", "124"}, {"labels", {{"env", "dev"}}}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().What(), "'org_id' and 'folder_id' cannot be both set.");
  EXPECT_TRUE(Calls("projects.update").empty());
}

TEST_F(ProjectTest, UpdateOfTheBillingLink) {
  Existing();
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"labels", {{"env", "dev"}}}, {"billing_account", "B"}}));
  EXPECT_EQ(projects->BillingAccount("p-one"), "B");
  // A change of the link touches only the billing info. Neither the project record is sent nor,
  // unlike on a create, the permission tested.
  EXPECT_TRUE(Calls("projects.update").empty());
  EXPECT_TRUE(Calls("billingAccounts.testIamPermissions").empty());

  // Emptying it unlinks the project.
  cloud->ClearRequests();
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"labels", {{"env", "dev"}}}, {"billing_account", ""}}));
  ASSERT_EQ(Calls("projects.updateBillingInfo").size(), 1u);
  // Unlinking sends an empty object, with the account name left out instead of sent as an empty
  // string.
  EXPECT_EQ(json::parse(Calls("projects.updateBillingInfo").at(0).body), json::object());
  EXPECT_EQ(projects->BillingAccount("p-one"), "");

  // A refused link is reported.
  cloud->Script({.method = "projects.updateBillingInfo"}, Answer::Error(403, "Forbidden", "forbidden"));
  auto refused = harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"labels", {{"env", "dev"}}}, {"billing_account", "C"}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().What(),
              HasSubstr("Error setting billing account \"C\" for project \"projects/p-one\": "));
}

TEST_F(ProjectTest, UpdateOfAProjectThatIsGone) {
  Existing();
  // Meets the GET that opens the update. An update treats the 404 as an error, whereas a refresh
  // would drop the project from state.
  cloud->Script({.method = "projects.get"}, Answer::Error(404, "Not found", "notFound"));
  auto applied = harness->Apply({{"project_id", "p-one"}, {"name", "P two"}, {"org_id", "456"}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().What(), "Project \"p-one\" does not exist.");
}

TEST_F(ProjectTest, ImportByIdOrNumber) {
  projects->PutProject({{"projectId", "p-one"}, {"name", "P one"}, {"projectNumber", "4242"},
                        {"parent", {{"type", "folder"}, {"id", "123"}}}});
  for (const char* id : {"projects/p-one", "p-one", "4242", "projects/4242"}) {
    SCOPED_TRACE(id);
    harness->SetState(std::nullopt);
    cloud->ClearRequests();
    ASSERT_TRUE(harness->Import(id));
    // Whichever form was given, the id is rebuilt from the project that was read, so importing by
    // number ends in the same state as importing by id.
    EXPECT_EQ(harness->State()->id, "projects/p-one");
    EXPECT_EQ(harness->Attr("project_id"), "p-one");
    EXPECT_EQ(harness->Attr("number"), "4242");
    EXPECT_EQ(harness->Attr("folder_id"), "123");
    // The setting cannot be read from the cloud, so an import fills in "true".
    EXPECT_EQ(harness->Attr("auto_create_network"), "true");
    // The first request uses the identifier as given, without its prefix: a number is looked up as
    // a number.
    EXPECT_EQ(cloud->Requests().at(0).path, std::string(id).find("4242") != std::string::npos ? "/v1/projects/4242" : "/v1/projects/p-one");
  }
}

TEST_F(ProjectTest, DeleteSkipDeleteAndGone) {
  Existing();
  ASSERT_TRUE(harness->Destroy());
  // The project stays in the store, marked as pending deletion instead of removed.
  EXPECT_EQ(Stored()["lifecycleState"], "DELETE_REQUESTED");
  EXPECT_EQ(Calls("projects.delete").size(), 1u);

  // Deleting a project that is already gone succeeds.
  Existing();
  cloud->Remove(ProjectCloud::ProjectKey("p-one"));
  cloud->ClearRequests();
  ASSERT_TRUE(harness->Destroy());
  // The delete is sent even so, and the answer that the project does not exist counts as success.
  EXPECT_EQ(Calls("projects.delete").size(), 1u);
  EXPECT_FALSE(harness->Exists());

  // skip_delete only forgets the project.
  Existing({{"lifecycleState", "ACTIVE"}});
  // skip_delete is taken from state at destroy time, so it has to be applied first.
  ASSERT_TRUE(harness->Apply({{"project_id", "p-one"}, {"name", "P one"}, {"org_id", "456"}, {"labels", {{"env", "dev"}}}, {"skip_delete", true}}));
  cloud->ClearRequests();
  ASSERT_TRUE(harness->Destroy());
  EXPECT_TRUE(Calls("projects.delete").empty());
  EXPECT_EQ(Stored()["lifecycleState"], "ACTIVE");
}

TEST_F(ProjectTest, StateMigration) {
  const platform::vz::Meta meta = harness->provider().meta();
  // The etag stored here is what the migration is expected to copy into policy_etag.
  cloud->Put("policies/p-old", {{"etag", "BwX1"}, {"version", 1}});
  struct Case {
    const char* name;
    InstanceState state;
    // The full set of attributes after the migration, compared for equality, so an added or lost
    // attribute fails the case.
    std::map<std::string, std::string, std::less<>> attributes;
    bool asksForPolicy;
  };
  const Case cases[] = {
      {"without policy_data",
       {.id = "p-old", .attributes = {{"id", "p-old"}, {"name", "Old"}}, .meta = {}},
       {{"id", "p-old"}, {"name", "Old"}, {"project_id", "p-old"}, {"skip_delete", "true"}},
       false},
      {"with policy_data",
       {.id = "p-old", .attributes = {{"id", "p-old"}, {"policy_data", "{\"bindings\":[]}"}}, .meta = {}},
       {{"id", "p-old"}, {"policy_data", "{\"bindings\":[]}"}, {"policy_etag", "BwX1"}, {"project_id", "p-old"}, {"skip_delete", "true"}},
       true},
      {"empty policy_data",
       {.id = "p-old", .attributes = {{"id", "p-old"}, {"policy_data", ""}}, .meta = {}},
       {{"id", "p-old"}, {"policy_data", ""}, {"project_id", "p-old"}, {"skip_delete", "true"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    auto migrated = resourceZentaraProjectMigrateState(0, c.state, meta);
    ASSERT_TRUE(migrated) << migrated.error().What();
    EXPECT_EQ(migrated->attributes, c.attributes);
    auto asked = Calls("projects.getIamPolicy");
    // The policy is fetched only for a non-empty policy_data. An empty value is handled like an
    // absent one.
    ASSERT_EQ(asked.size(), c.asksForPolicy ? 1u : 0u);
    if (c.asksForPolicy) {
      EXPECT_EQ(asked[0].path, "/v1/projects/p-old:getIamPolicy");
      EXPECT_EQ(json::parse(asked[0].body), json({{"options", {{"requestedPolicyVersion", 3}}}}));
    }
  }

  // An empty state passes through unchanged: no project_id or skip_delete is added to it.
  auto empty = resourceZentaraProjectMigrateState(0, InstanceState{}, meta);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Empty());
  auto later = resourceZentaraProjectMigrateState(2, InstanceState{.id = "p", .attributes = {}, .meta = {}}, meta);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().What(), "Unexpected schema version: 2");
  // The fake holds no policy for p-new, so the fetch fails. The migration then fails as a whole
  // instead of returning a state without the etag.
  auto denied = resourceZentaraProjectMigrateState(
      0, InstanceState{.id = "p-new", .attributes = {{"policy_data", "{}"}}, .meta = {}}, meta);
  ASSERT_FALSE(denied);
  EXPECT_THAT(denied.error().What(),
              HasSubstr("Could not retrieve project's IAM policy while attempting to migrate state from V0 to V1: "
                        "Error retrieving IAM policy for project \"p-new\": "));

  // The framework runs it for a stored version-0 state.
  projects->PutProject({{"projectId", "p-old"}, {"name", "Old one"}});
  // The old state has the bare id. The refresh first migrates it, then reads the project, which
  // turns the id into "projects/p-old" and updates the name, while skip_delete stays as the
  // migration set it.
  harness->SetState(InstanceState{.id = "p-old", .attributes = {{"id", "p-old"}}, .meta = {{"schema_version", "0"}}});
  ASSERT_TRUE(harness->Refresh());
  EXPECT_EQ(harness->State()->id, "projects/p-old");
  EXPECT_EQ(harness->Attr("skip_delete"), "true");
  EXPECT_EQ(harness->Attr("name"), "Old one");
}

TEST_F(ProjectTest, PlanTimeChecks) {
  struct Case {
    json config;
    std::string error;
  };
  const Case cases[] = {
      {{{"project_id", "Bad_Id"}, {"name", "P one"}}, "project_id must be 6 to 30"},
      {{{"project_id", "p-one"}, {"name", "P"}}, "name must be 4 to 30 characters"},
  };
  for (const Case& c : cases) {
    // There is no state yet, so these are plans for a create, and the bad value is reported
    // without an apply.
    auto plan = harness->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
  }
  // A new project id replaces the project.
  Existing();
  auto plan = harness->Plan({{"project_id", "p-two"}, {"name", "P one"}, {"org_id", "456"}});
  ASSERT_TRUE(plan) << plan.error().What();
  // p-two is free in the cloud, so the plan gets past the check for held ids and can report the
  // replacement.
  EXPECT_TRUE(plan->RequiresNew());
}

}  // namespace
}  // namespace provider::projects
