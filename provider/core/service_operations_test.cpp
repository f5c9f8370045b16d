/*
 * Tests for the service pollers, run against an in-process fake cloud that records requests and a
 * fake clock that drives the waits. The fixture starts the fake service, builds a client for it
 * and fills one OperationEnv, which the wait functions receive. A typical case stores the final
 * state of an operation at its URL path, submits an earlier state, and checks both the returned
 * status or error text and the requests made. Deployment-manager cases instead replace the env's
 * get hook, since those operations are fetched by link and not through a typed client. Errors
 * found in the submitted operation come back bare, while those found by polling carry an "Error
 * waiting for ACTIVITY: " prefix.
 */
#include "provider/core/service_operations.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/http/url.h"
#include "provider/core/cloud_test_support.h"
#include "testing/fake_clock.h"

namespace provider::core {
namespace {

using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Match;

// The ids must equal the method-id constants of the header, because the pollers look their calls
// up by these strings. A {name} placeholder is escaped into a single path segment, while {+name}
// keeps its slashes, so callers of the latter pass a full resource name such as
// projects/p/locations/l/operations/o.
constexpr platform::rest::Method kMethods[] = {
    {"zoneOperations.get", "GET", "compute/v1/projects/{project}/zones/{zone}/operations/{operation}"},
    {"regionOperations.get", "GET", "compute/v1/projects/{project}/regions/{region}/operations/{operation}"},
    {"globalOperations.get", "GET", "compute/v1/projects/{project}/global/operations/{operation}"},
    {"projects.locations.operations.get", "GET", "v1beta1/{+name}"},
    {"operations.get", "GET", "sql/v1beta4/projects/{project}/operations/{operation}"},
    {"projects.regions.jobs.get", "GET", "v1/projects/{projectId}/regions/{region}/jobs/{jobId}"},
    {"changes.get", "GET", "dns/v1/projects/{project}/managedZones/{managedZone}/changes/{changeId}"},
    {"projects.serviceAccounts.keys.get", "GET", "v1/{+name}"},
};
constexpr platform::rest::Service kService{"fake", "v1", "https://fake.zentaraapis.com/", kMethods};

// Every test gets a fresh fixture, so a test may change env_ (its get hook, base path or context)
// without affecting the others.
class ServiceOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cloud = StartTestCloud({.services = {&kService}});
    ASSERT_TRUE(cloud);
    // The fake is owned by tc_, so the raw pointer is taken only after the move; the moved-from
    // result no longer holds it.
    tc_ = std::move(*cloud);
    cloud_ = tc_.fake.get();
    client_.emplace(tc_.ClientFor(kService));
    // Waits read time from this clock, so time limits of minutes can run out within a test without
    // real waiting.
    env_.clock = &clock_;
    env_.basePath = [](std::string_view field) {
      return field == "DeploymentManagerBasePath" ? std::string("https://dm.example/v2/") : std::string();
    };
    tc_.ServeFromResources({"zoneOperations.get", "regionOperations.get", "globalOperations.get",
                            "projects.locations.operations.get", "operations.get"});
  }

  // Paths in request order, without their query, so a comparison also checks how many requests
  // were made.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : cloud_->Requests()) out.push_back(r.path);
    return out;
  }

  // Declared first and therefore destroyed last, because env_ keeps a pointer to it. In the same
  // way tc_ comes before the client and the borrowed cloud_ pointer.
  torvane_testing::FakeClock clock_;
  TestCloud tc_;
  FakeCloud* cloud_ = nullptr;
  std::optional<platform::rest::Client> client_;
  OperationEnv env_;
};

// Keys in extra are merged last and win over the defaults, so a caller could also replace the name
// or status.
json ComputeOp(std::string status, json extra = json::object()) {
  json op = {{"name", "op1"}, {"status", status}};
  op.update(extra);
  return op;
}

TEST_F(ServiceOperationsTest, ComputePollsTheZoneRegionOrGlobalOperation) {
  cloud_->Put("compute/v1/projects/p/zones/z1/operations/op1", ComputeOp("DONE"));
  cloud_->Put("compute/v1/projects/p/regions/r1/operations/op1", ComputeOp("DONE"));
  cloud_->Put("compute/v1/projects/p/global/operations/op1", ComputeOp("DONE"));
  // The zone is looked at before the region, and only the last part of a link counts: the first
  // case has both fields and must reach zones/z1. With neither field the operation is global.
  struct Case {
    json op;
    std::string path;
  } cases[] = {
      {ComputeOp("RUNNING", {{"zone", "https://h/compute/v1/projects/p/zones/z1"}, {"region", "r1"}}),
       "/compute/v1/projects/p/zones/z1/operations/op1"},
      {ComputeOp("PENDING", {{"region", "projects/p/regions/r1"}}),
       "/compute/v1/projects/p/regions/r1/operations/op1"},
      {ComputeOp("RUNNING"), "/compute/v1/projects/p/global/operations/op1"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's requests, so that the single expected path below proves one poll
    // was enough.
    cloud_->ClearRequests();
    platform::Status st = computeOperationWait(env_, *client_, c.op, "p", "Creating Network");
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(Paths(), std::vector<std::string>{c.path});
  }
}

TEST_F(ServiceOperationsTest, ComputeErrorsFailOrAreRetriedWhenNotReady) {
  // One RESOURCE_NOT_READY item makes the whole error retryable, even next to a QUOTA item that
  // alone would not.
  json items = json::array({{{"code", "RESOURCE_NOT_READY"}, {"message", "not ready"}},
                            {{"code", "QUOTA"}, {"message", "quota"}}});
  cloud_->Put("compute/v1/projects/p/global/operations/op1", ComputeOp("DONE", {{"error", {{"errors", items}}}}));
  platform::Status st = computeOperationWait(env_, *client_, ComputeOp("RUNNING"), "p", "Creating Network");
  ASSERT_FALSE(st);
  // A retryable error is treated as a resource not found yet, so the items' messages never
  // surface. The stored operation never changes, and the wait gives up on the 21st such answer,
  // which matches the request count below.
  EXPECT_EQ(st.error().Message(), "Error waiting for Creating Network: couldn't find resource (21 retries)");
  EXPECT_EQ(cloud_->Requests().size(), 21u);

  json failed = ComputeOp("DONE", {{"error", {{"errors", {{{"code", "A"}, {"message", "bad"}},
                                                          {{"code", "B"}, {"message", "worse"}}}}}}});
  // The submitted operation is already DONE, so its error is returned before any polling, without
  // the activity prefix, as each message followed by a line feed.
  st = computeOperationWait(env_, *client_, failed, "p", "Creating Network");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "bad\nworse\n");

  ComputeOperationWaiter w(&*client_, env_, "p");
  // The JSON form is accepted by computeOperationWait, which converts it first; the waiter itself
  // refuses it. Op then stays empty, and OpName has to cope with that by returning a placeholder.
  platform::Status bad = w.SetOp(json::object());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Unable to set operation. Bad type!");
  EXPECT_EQ(w.OpName(), "<nil> Compute Op");
}

TEST_F(ServiceOperationsTest, AFailedWaitKeepsTheOperationsErrorItemsAndTellsFailureFromTimeout) {
  json items = json::array({{{"code", "RESOURCE_IN_USE_BY_ANOTHER_RESOURCE"}, {"message", "in use"}}});
  cloud_->Put("compute/v1/projects/p/global/operations/op1", ComputeOp("DONE", {{"error", {{"errors", items}}}}));
  platform::Status st = computeOperationWaitTime(env_, *client_, ComputeOp("RUNNING"), "p", "Deleting Disk", 4);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error waiting for Deleting Disk: in use\n");
  // Wrapping the error with the activity prefix must keep the typed error reachable, so that
  // callers can decide by item code and need not parse the text.
  const auto* found = st.error().Find<ComputeOperationError>();
  ASSERT_NE(found, nullptr) << "the error items stay behind the error";
  EXPECT_EQ(found->Errors.at(0).Code, "RESOURCE_IN_USE_BY_ANOTHER_RESOURCE");
  EXPECT_TRUE(isOperationFinishedWithError(st.error()));

  // A wait that runs out of time is no operation failure, and a limit under
  // a minute (zero included) still waits one minute.
  cloud_->Put("compute/v1/projects/p/global/operations/op1", ComputeOp("RUNNING"));
  // Both limits must report 1m0s: zero is raised to the minimum, and one is already there.
  for (int minutes : {0, 1}) {
    st = computeOperationWaitTime(env_, *client_, ComputeOp("RUNNING"), "p", "Creating Disk", minutes);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "Error waiting for Creating Disk: timeout while waiting for state to become 'DONE' (last state: "
              "'RUNNING', timeout: 1m0s)");
    EXPECT_FALSE(isOperationFinishedWithError(st.error()));
  }
  // Whole minutes, rounded down but never below one: 30 s becomes 1, 90 s is cut to 1, and 4
  // minutes stay 4.
  EXPECT_EQ(WaitMinutes(std::chrono::seconds(30)), 1);
  EXPECT_EQ(WaitMinutes(std::chrono::seconds(90)), 1);
  EXPECT_EQ(WaitMinutes(std::chrono::minutes(4)), 4);
}

TEST(DeploymentManagerOperationError, RunsItsPartsTogether) {
  // The innermost braces are one error item in the order code, location, message. The parts are
  // joined without a separator, so "configuration." runs straight into "Operation"; the final line
  // feed comes from the item list.
  DeploymentManagerOperationError e{400, "Bad Request", {{{"X", "", "bad config"}}}};
  EXPECT_EQ(e.String(),
            "Deployment Manager returned errors for this operation, likely due to invalid configuration.Operation "
            "failed with HTTP error 400: Bad Request.Errors returned: \nbad config\n");
}

TEST_F(ServiceOperationsTest, DeploymentManagerPollsTheSelfLinkWithoutBillingProject) {
  std::vector<std::pair<std::string, std::string>> gets;
  env_.get = [&](const std::string& url, const std::string& project, platform::Duration) -> platform::Result<json> {
    gets.emplace_back(url, project);
    // A JSON string is a valid answer but no operation. The conversion error ends the first wait
    // at once, so the second wait makes the second get and sees DONE.
    if (gets.size() == 1) return json("not an object");
    return ComputeOp("DONE");
  };
  json op = ComputeOp("RUNNING", {{"selfLink", "https://dm.example/v2/projects/p/global/operations/op1"}});
  platform::Status st = deploymentManagerOperationWaitTime(env_, op, "p", "Creating Deployment", 10);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Error waiting for Creating Deployment: error while retrieving operation: could not convert response to "
            "operation: cannot use not an object as an operation: not a JSON object");
  st = deploymentManagerOperationWaitTime(env_, op, "p", "Creating Deployment", 10);
  EXPECT_TRUE(st);
  // The second element is the project handed to the get hook; it must be empty even though the
  // wait was started for project "p".
  EXPECT_EQ(gets.back(), (std::pair<std::string, std::string>{
                             "https://dm.example/v2/projects/p/global/operations/op1", ""}));
}

// The poll of a deployment-manager operation carries the provider's token:
// a link on the configured endpoint's origin is polled as it is; one on any
// other host (a proxy passes on the service's links) only by its operations
// path, on the configured endpoint; any other link is refused before any
// request, as a refusal that says nothing of the operation.
TEST_F(ServiceOperationsTest, DeploymentManagerPollsOnlyTheConfiguredEndpoint) {
  std::vector<std::string> gets;
  env_.get = [&](const std::string& url, const std::string&, platform::Duration) -> platform::Result<json> {
    gets.push_back(url);
    return ComputeOp("DONE");
  };
  const std::string polled = "https://dm.example/v2/projects/p/global/operations/op1";
  for (const char* link : {"https://127.0.0.2:8443/v2/projects/p/global/operations/op1",
                           "http://dm.example/v2/projects/p/global/operations/op1",
                           "https://dm.example:8443/v2/projects/p/global/operations/op1",
                           "https://dm.example.other.example/v2/projects/p/global/operations/op1",
                           "https://dm.example@other.example/v2/projects/p/global/operations/op1",
                           "https://www.zentaraapis.com/deploymentmanager/v2/projects/p/global/operations/op1"}) {
    gets.clear();
    platform::Status st =
        deploymentManagerOperationWaitTime(env_, ComputeOp("RUNNING", {{"selfLink", link}}), "p", "Updating", 10);
    ASSERT_TRUE(st) << link << ": " << st.error().Message();
    EXPECT_EQ(gets, std::vector<std::string>{polled}) << link;
  }
  gets.clear();
  // Near misses of the operations path: no project, no "global", an extra segment after the name,
  // and a prefix before the base path. None may be rewritten to the configured endpoint.
  for (const char* link : {"https://other.example/v2/other/operations/op1",
                           "https://other.example/v2/projects/p/operations/op1",
                           "https://other.example/v2/projects/p/global/operations/op1/cancel",
                           "https://other.example/proxy/v2/projects/p/global/operations/op1"}) {
    platform::Status st =
        deploymentManagerOperationWaitTime(env_, ComputeOp("RUNNING", {{"selfLink", link}}), "p", "Updating", 10);
    ASSERT_FALSE(st) << link;
    // The link is quoted in its redacted form, and the configured endpoint appears as a bare
    // origin without its /v2/ path.
    EXPECT_EQ(st.error().Message(), platform::Sprintf("invalid value for operation selfLink: %q is not on "
                                                      "https://dm.example",
                                                      platform::http::RedactURL(link)));
    EXPECT_TRUE(isOperationRefused(st.error())) << link;
    // A refusal must not look like a failed operation, because the operation may still be running
    // or may have succeeded.
    EXPECT_FALSE(isOperationFinishedWithError(st.error())) << link;
  }
  // The list was last cleared before the loop, so this covers all the refused links together.
  EXPECT_TRUE(gets.empty());
  EXPECT_TRUE(cloud_->Requests().empty());

  // Another path of the same origin is the service's; without a configured
  // endpoint the origin is the default one's.
  ASSERT_TRUE(deploymentManagerOperationWaitTime(
      env_, ComputeOp("RUNNING", {{"selfLink", "https://DM.example/other/operations/op1"}}), "p", "Updating", 10));
  // Hosts compare without regard to case, and a link on the right origin is requested exactly as
  // spelled, even when its path is not the usual operations path.
  EXPECT_EQ(gets, std::vector<std::string>{"https://DM.example/other/operations/op1"});
  // With no base-path hook the default endpoint applies, so the dm.example link accepted until now
  // is foreign, and its path lacks projects/P/global.
  env_.basePath = nullptr;
  platform::Status st = deploymentManagerOperationWaitTime(
      env_, ComputeOp("RUNNING", {{"selfLink", "https://dm.example/v2/operations/op1"}}), "p", "Updating", 10);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid value for operation selfLink: \"https://dm.example/v2/operations/op1\" "
                                  "is not on https://www.zentaraapis.com");
}

TEST_F(ServiceOperationsTest, ContainerStatusMessagesAndCancellation) {
  struct Case {
    json op;
    std::string want;
  } cases[] = {
      {{{"name", "o"}, {"status", "DONE"}, {"statusMessage", ""}}, ""},
      {{{"name", "o"}, {"status", "DONE"}, {"statusMessage", "100% broken"}}, "100% broken"},
      // Without a status message the error record tells of a failure.
      {{{"name", "o"}, {"status", "DONE"}, {"error", {{"code", 9}, {"message", "node pool is broken"}}}},
       "node pool is broken"},
      {{{"name", "o"}, {"status", "DONE"}, {"error", {{"code", 13}}}}, "operation failed with error code 13"},
      {{{"name", "o"}, {"status", "DONE"}, {"error", json::object()}}, ""},
  };
  // The status message comes first, then the error's message, then its code. The message with "%"
  // must come through unchanged, so it may not be used as a format string. An empty error record
  // counts as no error.
  for (const Case& c : cases) {
    platform::Status st = containerOperationWait(env_, *client_, c.op, "p", "l", "Creating Cluster", 30);
    EXPECT_EQ(st ? "" : st.error().Message(), c.want);
  }
  // All these operations were submitted as DONE, so none of them needed a poll.
  EXPECT_TRUE(cloud_->Requests().empty());

  // Still running with a message: pending; then done.
  cloud_->Put("v1beta1/projects/p/locations/l/operations/o", {{"name", "o"}, {"status", "DONE"}});
  json running = {{"name", "o"}, {"status", "RUNNING"}, {"statusMessage", "creating"}};
  EXPECT_TRUE(containerOperationWait(env_, *client_, running, "p", "l", "Creating Cluster", 30));
  EXPECT_EQ(Paths(), std::vector<std::string>{"/v1beta1/projects/p/locations/l/operations/o"});

  auto [ctx, cancel] = platform::Context::Background().WithCancel();
  env_.context = ctx;
  // Cancelled before the wait starts, so the poll itself reports the cancellation, wrapped as a
  // retrieval error.
  cancel();
  platform::Status st = containerOperationWait(env_, *client_, running, "p", "l", "Creating Cluster", 30);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Error waiting for Creating Cluster: error while retrieving operation: unable to finish polling, context "
            "has been cancelled");
}

// A hostile operation name never takes a poll out of its operation's path:
// the waiters that put it into a segment as it is refuse it before any
// request, those that escape it keep it in its segment.
TEST_F(ServiceOperationsTest, AnOperationNameStaysInItsOwnPath) {
  // The names try a query, a fragment, encoded slashes, dot segments, an encoded NUL and a plain
  // extra segment.
  const std::string names[] = {"op?alt=media&pageToken=INJECTED", "op#f", "%2F..%2Fx", "a/../../b", "op%00", "x/y"};
  for (const std::string& name : names) {
    cloud_->ClearRequests();
    // The container poll puts the name into one segment of its full name.
    platform::Status container =
        containerOperationWait(env_, *client_, json{{"name", name}, {"status", "RUNNING"}}, "p", "l", "Creating", 30);
    ASSERT_FALSE(container) << name;
    EXPECT_TRUE(container.error().Message().starts_with("invalid value for operation name: ")) << name;
    EXPECT_TRUE(isOperationRefused(container.error())) << name;
    // The deployment manager's poll is a GET of the operation's link.
    std::vector<std::string> gets;
    env_.get = [&](const std::string& url, const std::string&, platform::Duration) -> platform::Result<json> {
      gets.push_back(url);
      return ComputeOp("DONE");
    };
    json dm = ComputeOp("RUNNING", {{"selfLink", "https://dm.example/v2/projects/p/global/operations/" + name}});
    platform::Status link = deploymentManagerOperationWaitTime(env_, dm, "p", "Creating Deployment", 10);
    // An extra plain segment is still a proper path on the configured origin, so the link is
    // polled as it is. The container poll above refuses the same name, since there it must fill
    // exactly one segment.
    if (name == "x/y") {
      EXPECT_TRUE(link) << name;
    } else {
      ASSERT_FALSE(link) << name;
      EXPECT_TRUE(link.error().Message().starts_with("invalid value for operation selfLink: ")) << name;
      EXPECT_TRUE(isOperationRefused(link.error())) << name;
      EXPECT_TRUE(gets.empty()) << name;
    }
    // Has to run before the compute and SQL waits below, which do send requests.
    EXPECT_TRUE(cloud_->Requests().empty()) << name;

    // Compute and SQL operations are fetched by a name escaped into one
    // segment.
    (void)computeOperationWait(env_, *client_, json{{"name", name}, {"status", "RUNNING"}}, "p", "Creating");
    (void)sqlAdminOperationWait(env_, *client_, json{{"name", name}, {"status", "RUNNING"}}, "p", "Creating");
    // A set, because only the methods reached matter here, not how often each wait polled before
    // it failed.
    std::set<std::string> reached;
    for (const auto& r : cloud_->Requests()) {
      reached.insert(r.method);
      EXPECT_TRUE(r.path.starts_with("/compute/v1/projects/p/global/operations/") ||
                  r.path.starts_with("/sql/v1beta4/projects/p/operations/"))
          << name << ": " << r.target;
      // The recorded path is already decoded, so the raw name must reappear whole; 12 is the
      // length of "/operations/". A name like "%2F..%2Fx" passes only if its percent signs were
      // themselves escaped.
      EXPECT_EQ(r.path.substr(r.path.rfind("/operations/") + 12), name) << r.target;
      EXPECT_FALSE(r.query.contains("pageToken")) << r.target;
    }
    // Guards against an empty loop: both services must really have been called for each name.
    EXPECT_EQ(reached, (std::set<std::string>{"globalOperations.get", "operations.get"})) << name;
  }
}

TEST_F(ServiceOperationsTest, SqlOperationsDoneAtOnceOrFailWithTheirMessages) {
  EXPECT_TRUE(sqlAdminOperationWait(env_, *client_, json{{"name", "o"}, {"status", "DONE"}}, "p", "Create Instance"));
  // The second item has no code, which must not stop its message from being reported.
  json failed = {{"name", "o"},
                 {"status", "DONE"},
                 {"error", {{"errors", {{{"code", "X"}, {"message", "disk full"}}, {{"message", "again"}}}}}}};
  platform::Status st = sqlAdminOperationWait(env_, *client_, failed, "p", "Create Instance");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full\nagain\n");
  EXPECT_TRUE(cloud_->Requests().empty());

  // The same failure, now found by polling, gains the activity prefix.
  cloud_->Put("sql/v1beta4/projects/p/operations/o", failed);
  st = sqlAdminOperationWait(env_, *client_, json{{"name", "o"}, {"status", "PENDING"}}, "p", "Create Instance");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error waiting for Create Instance: disk full\nagain\n");
}

TEST_F(ServiceOperationsTest, HadrinJobsEndOnTheirOwnStates) {
  // ERROR is an end state of the job, so the wait succeeds and leaves the judgement to the caller.
  cloud_->Put("v1/projects/p/regions/r/jobs/j", {{"status", {{"state", "ERROR"}}}});
  EXPECT_TRUE(hadrinJobOperationWait(env_, *client_, "r", "p", "j", "Running Job", 10, 30));

  cloud_->ClearRequests();
  // For a deletion, a missing job is the goal and not a failure: the first not-found answer ends
  // the wait, hence one request.
  cloud_->Remove("v1/projects/p/regions/r/jobs/j");
  EXPECT_TRUE(hadrinDeleteOperationWait(env_, *client_, "r", "p", "j", "Deleting Job", 10, 30));
  EXPECT_EQ(cloud_->Requests().size(), 1u);
}

TEST_F(ServiceOperationsTest, ServiceAccountKeysArePolledUntilReadable) {
  const std::string name = "projects/p/serviceAccounts/sa@p.example/keys/k";
  cloud_->Put("v1/" + name, {{"name", name}});
  // Three scripted 404 answers come before the stored key, so the wait needs four requests: not
  // found means the key is not readable yet.
  cloud_->Script({.method = "projects.serviceAccounts.keys.get"}, Answer::Error(404, "not yet", "notFound"), 3);
  platform::Status st = serviceAccountKeyWaitTime(env_, *client_, name, "TYPE_X509_PEM_FILE", "Creating Key", 5);
  ASSERT_TRUE(st) << st.error().Message();
  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].query.find("publicKeyType")->second, "TYPE_X509_PEM_FILE");

  // Unlike 404, a 403 is not waited out; it ends the wait and its text is passed on.
  cloud_->Script({.method = "projects.serviceAccounts.keys.get"}, Answer::Error(403, "denied", "forbidden"));
  st = serviceAccountKeyWaitTime(env_, *client_, name, "TYPE_X509_PEM_FILE", "Creating Key", 5);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error waiting for Creating Key: Error 403: denied, forbidden");
}

TEST_F(ServiceOperationsTest, DnsChangesWaitForDone) {
  cloud_->Put("dns/v1/projects/p/managedZones/z/changes/7", {{"id", "7"}, {"status", "done"}});
  DnsChangeWaiter w{&*client_, &env_, {{"id", "7"}, {"status", "pending"}}, "p", "z"};
  platform::vz::StateChangeConf c = w.Conf();
  EXPECT_EQ(c.timeout, std::chrono::minutes(10));
  EXPECT_EQ(c.min_timeout, std::chrono::seconds(2));
  // The state waiter is driven directly, as callers of the DNS refresh function do, so the clock
  // is passed in by hand. The change was submitted as pending, and id 7 selects what is polled.
  auto r = c.WaitForState(clock_);
  ASSERT_TRUE(r) << r.error().Message();
  // The result holds the last answer as json; a cast to any other type would throw.
  EXPECT_EQ(std::any_cast<json>(*r)["status"], "done");
}

}  // namespace
}  // namespace provider::core
