#include "provider/core/common_operation.h"

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/rest/api_error.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/common_polling.h"
#include "provider/core/config.h"
#include "testing/fake_clock.h"

namespace provider::core {
namespace {

using namespace std::chrono_literals;
using platform::Result;

platform::Error NotFound() {
  platform::rest::ApiError api;
  api.code = 404;
  api.message = "Operation not found.";
  return platform::rest::NewApiError(api);
}

// Answers operation GETs from a script; records the URLs and billing projects.
struct ScriptedGets {
  std::deque<Result<json>> answers;  // the last one repeats
  std::vector<std::pair<std::string, std::string>> calls;

  OperationEnv Env(torvane_testing::FakeClock& clock) {
    OperationEnv env;
    env.clock = &clock;
    env.get = [this](const std::string& url, const std::string& project, platform::Duration) -> Result<json> {
      calls.emplace_back(url, project);
      Result<json> r = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return r;
    };
    return env;
  }
};

const json kPending = {{"name", "projects/p/locations/l/operations/o"}, {"done", false}};

TEST(OperationWait, FinishedOperationsNeedNoRequest) {
  torvane_testing::FakeClock clock;
  ScriptedGets gets;
  gets.answers = {kPending};
  OperationEnv env = gets.Env(clock);
  struct Case {
    json op;
    std::string want;  // "" for success
  } cases[] = {
      {{{"done", true}, {"name", "operations/o"}, {"error", {{"code", 7}, {"message", "denied"}}}},
       "Error code 7, message: denied"},
      {{{"done", true}, {"name", "operations/o"}, {"response", {{"a", 1}}}}, ""},
      {{{"done", false}}, ""},                    // no name: completed without an operation
      {{{"name", ""}, {"done", false}}, ""},      // an empty name too
  };
  for (const Case& c : cases) {
    platform::Status st = RestOperationWaitTime(kRedisOperations, env, c.op, "p", "Creating Instance", 20);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.op.dump() << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.op.dump();
      EXPECT_EQ(st.error().Message(), c.want);
      EXPECT_TRUE(isOperationFinishedWithError(st.error()));
    }
  }
  EXPECT_TRUE(gets.calls.empty());
}

TEST(OperationWait, EndsOnLimitsTimeoutsAndOperationErrors) {
  json failed = {{"name", "o"}, {"done", true}, {"error", {{"code", 9}, {"message", "quota"}}}};
  json done = {{"name", "o"}, {"done", true}};
  auto notFounds = [](int n, std::optional<json> then) {
    std::deque<Result<json>> a(n, platform::Fail(NotFound()));
    if (then) a.push_back(*then);
    return a;
  };
  struct Case {
    std::string name;
    std::deque<Result<json>> answers;
    std::string want;
    std::size_t requests;
  } cases[] = {
      {"21 not-found answers", notFounds(21, std::nullopt),
       "Error waiting for Creating Instance: couldn't find resource (21 retries)", 21},
      {"20 not-found answers then done", notFounds(20, done), "", 21},
      {"never done", {kPending},
       "Error waiting for Creating Instance: timeout while waiting for state to become 'done: true' (last state: "
       "'done: false', timeout: 20m0s)",
       120},
      {"done with an error", {kPending, failed}, "Error waiting for Creating Instance: Error code 9, message: quota", 2},
      {"fetch fails", {platform::Fail("connection refused")},
       "Error waiting for Creating Instance: error while retrieving operation: connection refused", 1},
      {"not an operation", {json{{"name", "o"}, {"done", "yes"}}},
       "Error waiting for Creating Instance: Cannot continue, unable to use operation: cannot use operation "
       "map[done:yes name:o]: [json.exception.type_error.302] type must be boolean, but is string",
       1},
  };
  for (Case& c : cases) {
    torvane_testing::FakeClock clock;
    ScriptedGets gets;
    gets.answers = c.answers;
    OperationEnv env = gets.Env(clock);
    platform::Status st = RestOperationWaitTime(kRedisOperations, env, kPending, "p", "Creating Instance", 20);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), c.want) << c.name;
      // Only the operation's own failure is marked; a wait that gave up is not.
      EXPECT_EQ(isOperationFinishedWithError(st.error()), c.name == "done with an error") << c.name;
    }
    EXPECT_EQ(gets.calls.size(), c.requests) << c.name;
  }
}

TEST(OperationWait, PollsEveryIntervalAtTheServicesFixedHost) {
  torvane_testing::FakeClock clock;
  ScriptedGets gets;
  gets.answers = {kPending, kPending, json{{"name", "o"}, {"done", true}}};
  OperationEnv env = gets.Env(clock);
  ASSERT_TRUE(RestOperationWaitTime(kRedisOperations, env, kPending, "p", "Creating Instance", 20));
  ASSERT_EQ(gets.calls.size(), 3u);
  EXPECT_EQ(gets.calls[0].first, "https://redis.zentaraapis.com/v1beta1/projects/p/locations/l/operations/o");
  EXPECT_EQ(gets.calls[0].second, "p");
  EXPECT_EQ(clock.Sleeps(), (std::vector<platform::Duration>{10s, 10s}));

  // Services without a billing project poll without one.
  gets.calls.clear();
  gets.answers = {json{{"name", "o"}, {"done", true}}};
  ASSERT_TRUE(RestOperationWaitTime(kAccessContextManagerOperations, env, kPending, "p", "Creating Level", 20));
  ASSERT_EQ(gets.calls.size(), 1u);
  EXPECT_EQ(gets.calls[0],
            (std::pair<std::string, std::string>{
                "https://accesscontextmanager.zentaraapis.com/v1/projects/p/locations/l/operations/o", ""}));
}

// An operation's name goes into the poll's URL as it is: a name that would
// take the poll elsewhere (a query, a fragment, a path one decoding away from
// another) is refused before any request, whether or not the operation is
// done.
TEST(OperationWait, ANameThatIsNoPathValueIsRefusedBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {"projects/proj/operations/op?alt=media&pageToken=INJECTED", "\"?\""},
      {"projects/p/operations/op#f", "\"#\""},
      {"projects/p/operations/%2F..%2Fx", "a percent-encoded \"/\""},
      {"projects/p/operations/op%23f", "a percent-encoded \"#\""},
      {"projects/p/operations/op%00", "a percent-encoded NUL"},
      {"projects/p/operations/op%3Fx", "a percent-encoded \"?\""},
      {"projects/p/%2e%2e/op", "a percent-encoded \".\""},
      {"projects/p/operations/../../x", "a \"..\" path element"},
      {"/projects/p/operations/op", "an empty path element"},
      {"projects/p/operations/op\n", "a control character"},
  };
  for (const Case& c : cases) {
    for (bool done : {false, true}) {
      torvane_testing::FakeClock clock;
      ScriptedGets gets;
      gets.answers = {json{{"name", c.name}, {"done", true}}};
      OperationEnv env = gets.Env(clock);
      platform::Status st =
          RestOperationWaitTime(kRedisOperations, env, json{{"name", c.name}, {"done", done}}, "p", "Creating", 20);
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Message(), "invalid value for operation name: " + c.reason + " is not allowed in a URL path")
          << c.name;
      EXPECT_TRUE(isOperationRefused(st.error())) << c.name;
      EXPECT_TRUE(gets.calls.empty()) << c.name;
    }
    const OperationEnv env;
    RestOperationWaiter w(kRedisOperations, env, "p");
    ASSERT_TRUE(w.SetOp(json{{"name", c.name}}));
    EXPECT_FALSE(w.OperationURL()) << c.name;
  }
}

TEST(OperationEnvFor, TakesTheConfiguredBasePathAndPollInterval) {
  Config config;
  config.RedisBasePath = "https://redis.internal.example/v1beta1";
  OperationEnv env = OperationEnvFor(config);
  EXPECT_EQ(env.pollInterval, 10s);
  RestOperationWaiter w(kRedisOperations, env, "p");
  ASSERT_TRUE(w.SetOp(kPending));
  EXPECT_EQ(w.OperationURL().value_or(""), "https://redis.internal.example/v1beta1/projects/p/locations/l/operations/o");
  config.PollInterval = 3s;
  EXPECT_EQ(OperationEnvFor(config).pollInterval, 3s);
}

// Polls through a loopback fake cloud under a customised endpoint.
class CustomEndpointTest : public ::testing::Test {
 protected:
  static constexpr platform::rest::Method kMethods[] = {
      {"projects.locations.operations.get", "GET", "v1beta1/{+name}"},
  };
  static constexpr platform::rest::Service kRedisService{"redis", "v1beta1", "https://redis.zentaraapis.com/",
                                                         kMethods};

  void SetUp() override {
    auto cloud = StartTestCloud({.services = {&kRedisService}, .operation_polls = 2});
    ASSERT_TRUE(cloud);
    tc_ = std::move(*cloud);
    cloud_ = tc_.fake.get();
    env_.clock = &clock_;
    env_.get = [this](const std::string& url, const std::string& project, platform::Duration) {
      return tc_.Send("GET", url, project, std::nullopt);
    };
    env_.basePath = [this](std::string_view field) {
      return field == "RedisBasePath" ? cloud_->URL() + "v1beta1/" : std::string();
    };
  }

  torvane_testing::FakeClock clock_;
  TestCloud tc_;
  torvane_testing::fakecloud::FakeCloud* cloud_ = nullptr;
  OperationEnv env_;
};

TEST_F(CustomEndpointTest, PollsUnderTheConfiguredBasePathAndReturnsTheResponse) {
  json op = cloud_->NewOperation("projects/p/locations/l/operations", {{"name", "instances/i"}, {"tier", "BASIC"}});
  json response = json::object();
  platform::Status st =
      RestOperationWaitTimeWithResponse(kRedisOperations, env_, op, &response, "p", "Creating Instance", 20);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(response, (json{{"name", "instances/i"}, {"tier", "BASIC"}}));
  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1beta1/" + op["name"].get<std::string>());
  EXPECT_EQ(requests[0].header.Get("X-Zent-User-Project"), "p");
}

TEST_F(CustomEndpointTest, OperationWithoutResponseLeavesTheMapEmpty) {
  cloud_->SetOperationPolls(1);
  json op = cloud_->NewOperation("projects/p/locations/l/operations", nullptr);
  json response = json::object();
  platform::Status st =
      RestOperationWaitTimeWithResponse(kRedisOperations, env_, op, &response, "p", "Deleting Instance", 20);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(response, json::object());
}

TEST(KnativeStatus, ReadyConditionDecides) {
  auto status = [](json conditions) { return json{{"Status", {{"conditions", conditions}}}}; };
  auto ready = [](std::string st, std::string reason, std::string message) {
    return json{{"type", "Ready"}, {"status", st}, {"reason", reason}, {"message", message}};
  };
  struct Case {
    std::string name;
    Result<json> read;
    std::string want;  // "" done; "retry: ..." pending; else the failure
  } cases[] = {
      {"ready", status(json::array({ready("True", "", "")})), ""},
      {"certificate pending", status(json::array({ready("Unknown", "CertificatePending", "")})), ""},
      {"deploying", status(json::array({ready("Unknown", "Deploying", "x")})), "retry: got pending status \"Unknown:x\""},
      {"failed", status(json::array({ready("False", "", "bad image")})),
       "resource is in failed state \"Ready:False\", message: bad image"},
      {"other condition only", status(json::array({{{"type", "Routed"}, {"status", "True"}}})),
       "retry: got pending status \"no status yet\""},
      {"odd status", status(json::array({ready("Maybe", "", "")})), "retry: got pending status \"no status yet\""},
      {"no status", json::object(), "retry: got pending status \"no status yet\""},
      {"undecodable", status(json::array({{{"type", 3}}})), "unable to get KnativeStatus: cannot read member \"type\" as text: 3"},
      {"read failed", platform::Fail("boom"), "boom"},
  };
  for (const Case& c : cases) {
    PollResult r = PollCheckKnativeStatus(c.read);
    std::string got = !r ? "" : (r->retryable ? "retry: " : "") + r->err.Message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(PollingWaitTime, RepeatsUntilFoundAndTimesOutWithTheLastStatus) {
  torvane_testing::FakeClock clock;
  int reads = 0;
  auto appearsOnThird = [&]() -> Result<json> {
    if (++reads < 3) return platform::Fail(NotFound());
    return json::object();
  };
  EXPECT_TRUE(PollingWaitTime(appearsOnThird, PollCheckForExistence, "Creating Service", 5min, clock));
  EXPECT_EQ(reads, 3);

  auto fails = []() -> Result<json> { return platform::Fail("denied"); };
  platform::Status st = PollingWaitTime(fails, PollCheckForExistence, "Creating Service", 5min, clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "denied");

  auto deploying = []() -> Result<json> {
    return json{{"status", {{"conditions", {{{"type", "Ready"}, {"status", "Unknown"}, {"message", "x"}}}}}}};
  };
  st = PollingWaitTime(deploying, PollCheckKnativeStatus, "Creating Service", 2min, clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "got pending status \"Unknown:x\"");
}

}  // namespace
}  // namespace provider::core
