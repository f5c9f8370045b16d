/*
 * Checks request batching, and the service-usage calls built on it, against a fake clock, so that
 * delays of seconds or minutes pass at once. A test starts callers on their own threads, waits
 * until their timers are armed, then moves the clock to set off the batch send or the time-outs.
 * The send ends in a fake that records the call and answers with a result the test has chosen,
 * which travels back through the caller's future. The count of armed timers shows that a caller
 * has joined its batch, so it has to be awaited before the next caller starts or the clock moves.
 */
#include "provider/core/batcher.h"

#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "testing/fake_timers.h"

namespace provider::core {
namespace {

using namespace std::chrono_literals;
using platform::Result;
using platform::Status;

// The key that enable calls for project "p" are batched under. Requests built by hand use it to
// land in the same batch as those made through Enable.
constexpr const char* kEnableKey = "project/p/services:batchEnable";

// Records the enable and list calls that the service-usage batches make.
struct FakeServiceUsage {
  // Held while a call is recorded and answered, since sends may run on a thread other than the
  // test's.
  std::mutex mu;
  std::vector<std::pair<std::string, std::vector<std::string>>> enabled;
  std::vector<platform::Duration> timeouts;
  int lists = 0;
  // Decides the answer from the list of services sent. Tests replace it before they start a
  // caller, because the send reads it from another thread.
  std::function<Status(const std::vector<std::string>&)> enableResult = [](auto&) { return platform::Ok(); };

  // The returned functions keep a pointer to this object, so it must outlive them and must not
  // move.
  ServiceUsageCalls Calls() {
    ServiceUsageCalls c;
    c.enable = [this](const std::vector<std::string>& services, const std::string& project, platform::Duration t) {
      std::lock_guard l(mu);
      enabled.emplace_back(project, services);
      timeouts.push_back(t);
      // The call is recorded before its result is known, so failed sends count too. The lock is
      // still held here: a result function that blocks also holds up other enable and list calls.
      return enableResult(services);
    };
    c.list = [this](const std::string&, platform::Duration) -> Result<std::set<std::string>> {
      std::lock_guard l(mu);
      ++lists;
      return std::set<std::string>{"compute.example.com", "dns.example.com"};
    };
    // Entered in both directions, so that a lookup by either name finds the other.
    c.renamed = {{"stavrum.example.com", "stavrum-json.example.com"},
                 {"stavrum-json.example.com", "stavrum.example.com"}};
    return c;
  }
};

class BatcherTest : public ::testing::Test {
 protected:
  // Hands the batcher a context whose cancel function is kept in stop, so a test can end the
  // batcher from outside without calling its Stop method.
  BatcherTest() {
    auto [ctx, cancel] = platform::Context::Background().WithCancel();
    stop = cancel;
    batcher = std::make_unique<RequestBatcher>("Service Usage", ctx, &settings, &timers);
  }

  // Starts an enable call on its own thread and waits until it has armed
  // `timersAfter` timers in all, so that calls join in a known order.
  std::future<Status> Enable(const std::string& service, const std::string& project, int timersAfter,
                             platform::Duration timeout = 10min) {
    // Service, project and time-out are captured by value: the references may name temporaries
    // that are gone once Enable returns, while the thread still runs.
    auto f = std::async(std::launch::async, [=, this] {
      return BatchRequestEnableService(service, project, timeout, *batcher, calls);
    });
    // The number is a total over the whole fixture. A caller that opens a batch adds two timers,
    // its time-out and the batch's delay; one that joins a batch adds one.
    EXPECT_TRUE(timers.WaitForPending(timersAfter));
    return f;
  }

  // The order of these members matters. The batcher keeps pointers to settings and timers, so it
  // comes last and is destroyed first; calls is built from usage and must follow it.
  batchingConfig settings;
  torvane_testing::FakeTimers timers;
  FakeServiceUsage usage;
  ServiceUsageCalls calls = usage.Calls();
  std::function<void()> stop;
  std::unique_ptr<RequestBatcher> batcher;
};

// Three requests for "p" merge into one send, while the request for "q" has another key and goes
// out by itself.
TEST_F(BatcherTest, RequestsWithinTheDelayMakeOneSend) {
  // Each caller arms its time-out; the first also arms the batch's timer.
  auto a = Enable("a.example.com", "p", 2);
  auto b = Enable("b.example.com", "p", 3);
  auto again = Enable("a.example.com", "p", 4);
  auto other = Enable("c.example.com", "q", 6);  // its own batch and timer
  EXPECT_TRUE(usage.enabled.empty());

  // Three seconds is the default sendAfter, so both batches fall due, while the ten-minute
  // time-outs stay far off.
  timers.Advance(3s);
  for (auto* f : {&a, &b, &again, &other}) {
    Status st = f->get();
    EXPECT_TRUE(st) << st.error().Message();
  }
  using Sends = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // Services keep the order in which callers joined, and a repeated name is not dropped: "a" was
  // asked for twice and is sent twice.
  EXPECT_EQ(usage.enabled, (Sends{{"p", {"a.example.com", "b.example.com", "a.example.com"}},
                                  {"q", {"c.example.com"}}}));
  // Two sends, so two entries, although there were four callers.
  EXPECT_EQ(usage.timeouts, (std::vector<platform::Duration>{10min, 10min}));
}

TEST_F(BatcherTest, FailedBatchIsRetriedOneByOne) {
  // Fails by size first, then by name: the merged send of a and b fails, the retry of a alone
  // succeeds and the retry of b alone fails. That makes three sends.
  usage.enableResult = [](const std::vector<std::string>& s) -> Status {
    if (s.size() > 1) return platform::Fail("quota exceeded");
    if (s[0] == "b.example.com") return platform::Fail("permission denied");
    return platform::Ok();
  };
  auto a = Enable("a.example.com", "p", 2, 5min);
  auto b = Enable("b.example.com", "p", 3, 7min);
  timers.Advance(3s);

  // The caller of a sees its own retry succeed and hears nothing of the merged send's "quota
  // exceeded".
  EXPECT_TRUE(a.get());
  Status st = b.get();
  ASSERT_FALSE(st);
  // The final error is the one from b's own retry, not the one from the merged send.
  EXPECT_EQ(st.error().Message(),
            "Request \"Enable Project Service \\\"b.example.com\\\" for project \\\"p\\\"\" returned error: Batch "
            "request and retried single request \"Enable Project Service \\\"b.example.com\\\" for project "
            "\\\"p\\\"\" both failed. Final error: permission denied");
  ASSERT_EQ(usage.enabled.size(), 3u);
  // The batch goes with the first request's timeout, each retry with its own.
  EXPECT_EQ(usage.timeouts, (std::vector<platform::Duration>{5min, 5min, 7min}));
}

// With a single request in the batch, a retry would repeat the very same call. The error therefore
// comes back after one send and without the text about a retry.
TEST_F(BatcherTest, FailedBatchOfOneIsNotRetried) {
  usage.enableResult = [](auto&) -> Status { return platform::Fail("denied"); };
  auto a = Enable("a.example.com", "p", 2);
  timers.Advance(3s);
  Status st = a.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Request \"Enable Project Service \\\"a.example.com\\\" for project \\\"p\\\"\" returned error: denied");
  EXPECT_EQ(usage.enabled.size(), 1u);
}

TEST_F(BatcherTest, TimeOutsAndStopAnswerWithTheTimeOutText) {
  // A time-out shorter than the delay: the caller gives up, the request is
  // still sent with its batch.
  auto shortWait = Enable("a.example.com", "p", 2, 1s);
  // A zero time-out gives up at once but still joins the batch.
  Status zero = BatchRequestEnableService("b.example.com", "p", 0s, *batcher, calls);
  // No clock movement was needed for this answer, yet b is already part of the batch that a
  // opened.
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(), "Request project/p/services:batchEnable timed out after 0s");
  timers.Advance(1s);
  Status st = shortWait.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Request project/p/services:batchEnable timed out after 1s");
  // The clock now stands at 1s + 2s = 3s, the end of the delay. The batch goes out with both
  // services, although both callers have already given up.
  timers.Advance(2s);
  ASSERT_EQ(usage.enabled.size(), 1u);
  EXPECT_EQ(usage.enabled[0].second, (std::vector<std::string>{"a.example.com", "b.example.com"}));

  // Stopping cancels the batches that wait for their timer.
  auto waiting = Enable("c.example.com", "p", 2);
  // The earlier timers are spent, which is why the wait for c counted from 2 again. Cancelling
  // wakes its caller without moving the clock, and the message still quotes the full ten minutes.
  stop();
  st = waiting.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Request project/p/services:batchEnable timed out after 10m0s");
  // A stopped batcher sends nothing more.
  st = BatchRequestEnableService("d.example.com", "p", 1min, *batcher, calls);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Request project/p/services:batchEnable timed out after 1m0s");
  // An hour would set off any timer left behind. The count stays at the one send made before the
  // stop.
  timers.Advance(1h);
  EXPECT_EQ(usage.enabled.size(), 1u);
}

TEST_F(BatcherTest, StopDuringASendKeepsItsResultAndNewRequestsStartANewBatch) {
  // The first latch tells the test that the send has begun; the second keeps that send open until
  // the test lets it go.
  std::latch entered(1), release(1);
  usage.enableResult = [&](const std::vector<std::string>& s) -> Status {
    if (s[0] == "a.example.com") {
      entered.count_down();
      release.wait();
    }
    return platform::Ok();
  };
  auto a = Enable("a.example.com", "p", 2);
  // Advancing the clock runs the send on the calling thread, so it needs a thread of its own or
  // the test would block here.
  std::thread timerTask([&] { timers.Advance(3s); });  // the batch's send blocks in there
  // From here a's batch timer is spent but its time-out is still armed. The two timers of b's new
  // batch therefore bring the total to 3, not 4.
  entered.wait();

  // The key has no batch while the earlier one is being sent: a new one starts.
  auto b = Enable("b.example.com", "p", 3);
  stop();  // cancels b's batch, not the one in flight
  Status sb = b.get();
  ASSERT_FALSE(sb);
  EXPECT_EQ(sb.error().Message(), "Request project/p/services:batchEnable timed out after 10m0s");

  // Must come before the join: the thread cannot finish Advance until the blocked send returns.
  release.count_down();
  timerTask.join();
  Status sa = a.get();
  EXPECT_TRUE(sa) << sa.error().Message();
  timers.Advance(1h);
  // The one send is a's. The batch of b was cancelled before its timer fired, and the extra hour
  // does not revive it.
  ASSERT_EQ(usage.enabled.size(), 1u);
}

TEST_F(BatcherTest, BatchingOffSendsAtOnceOnTheCallersThread) {
  // The batcher reads the settings through its pointer, so a change made after construction still
  // counts.
  settings.enableBatching = false;
  std::thread::id sender;
  BatchRequest req{.ResourceName = "p",
                   .Body = std::vector<std::string>{"a"},
                   .CombineF = combineServiceUsageServicesBatches,
                   .SendF = [&](const std::string&, const std::any&) -> Result<std::any> {
                     sender = std::this_thread::get_id();
                     return std::any(std::string("sent"));
                   },
                   .DebugId = "single"};
  // A zero time-out would give up at once with batching on. Here the send runs inside this call
  // and its result is returned all the same.
  Result<std::any> r = batcher->SendRequestWithTimeout(kEnableKey, &req, 0s);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::any_cast<std::string>(*r), "sent");
  EXPECT_EQ(sender, std::this_thread::get_id());
  EXPECT_EQ(timers.Pending(), 0);
}

TEST_F(BatcherTest, RefusesIncompleteRequestsAndFailedCombines) {
  auto send = [](const std::string&, const std::any&) -> Result<std::any> { return std::any(); };
  // Each of these gets just one of the two functions below, so that each check is reached by
  // itself.
  BatchRequest noCombine, noSend;
  noCombine.SendF = send;
  noSend.CombineF = combineServiceUsageServicesBatches;
  struct Case {
    const BatchRequest* req;
    std::string want;
  } cases[] = {
      {nullptr, "error, cannot request batching for nil BatchRequest"},
      {&noCombine, "error, cannot request batching for BatchRequest with nil CombineF"},
      {&noSend, "error, cannot request batching for BatchRequest with nil SendF"},
  };
  for (const Case& c : cases) {
    Result<std::any> r = batcher->SendRequestWithTimeout(kEnableKey, c.req, 1s);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Refused requests are turned away before a timer is armed, so the count for the next caller
  // starts from nothing.
  EXPECT_EQ(timers.Pending(), 0);

  auto first = Enable("a.example.com", "p", 2);
  // The body holds a JSON number where the combine function expects a list of strings, so this
  // request cannot join the batch opened by a.
  BatchRequest odd{.ResourceName = "p", .Body = nlohmann::json(5), .CombineF = combineServiceUsageServicesBatches,
                   .SendF = send, .DebugId = "odd"};
  Result<std::any> r = batcher->SendRequestWithTimeout(kEnableKey, &odd, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "error adding request to batch: Provider Error: Unable to combine request \"odd\" data into existing "
            "batch \"project/p/services:batchEnable\": Expected new request body type to be []string, got 5. This "
            "is a provider error.");
  // The refused request leaves the open batch as it was: it still goes out on time, with a alone.
  timers.Advance(3s);
  EXPECT_TRUE(first.get());
  EXPECT_EQ(usage.enabled.size(), 1u);
  EXPECT_EQ(usage.enabled[0].second, std::vector<std::string>{"a.example.com"});
}

TEST_F(BatcherTest, ListBatchHandsEveryCallerTheSameSet) {
  // Each reader hands back its error text ("" for none) and its set: a
  // future of the result itself (an expected of std::any) is more than clang
  // can resolve the constructors of.
  auto read = [&] {
    return std::async(std::launch::async, [&]() -> std::pair<std::string, std::set<std::string>> {
      Result<std::any> r = BatchRequestReadServices("p", 1min, *batcher, calls);
      if (!r) return {r.error().Message(), {}};
      return {"", std::any_cast<std::set<std::string>>(*r)};
    });
  };
  // The first reader opens the batch and arms two timers; the second joins it and makes three.
  auto a = read();
  ASSERT_TRUE(timers.WaitForPending(2));
  auto b = read();
  ASSERT_TRUE(timers.WaitForPending(3));
  timers.Advance(3s);
  const std::set<std::string> want{"compute.example.com", "dns.example.com"};
  for (auto* f : {&a, &b}) {
    auto [error, got] = f->get();
    EXPECT_EQ(error, "");
    EXPECT_EQ(got, want);
  }
  // One list call served both readers.
  EXPECT_EQ(usage.lists, 1);
}

// A service with two names skips the batcher. The clock never moves in this test, so a batched
// request would not return.
TEST_F(BatcherTest, RenamedServiceTriesBothNamesWithoutBatching) {
  usage.enableResult = [](const std::vector<std::string>& s) -> Status {
    return platform::Fail(platform::Sprintf("no %s", s[0]));
  };
  Status st = BatchRequestEnableService("stavrum.example.com", "p", 10min, *batcher, calls);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Saw 2 subsequent errors attempting to enable a renamed service: no stavrum.example.com / no "
            "stavrum-json.example.com");
  using Sends = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(usage.enabled, (Sends{{"p", {"stavrum.example.com"}}, {"p", {"stavrum-json.example.com"}}}));
  // Both attempts use the fixed one minute, not the ten minutes passed in.
  EXPECT_EQ(usage.timeouts, (std::vector<platform::Duration>{1min, 1min}));
  EXPECT_EQ(timers.Pending(), 0);

  // Now the first name fails and the second works, which is enough for the whole call to succeed.
  usage.enableResult = [](const std::vector<std::string>& s) -> Status {
    if (s[0] == "stavrum.example.com") return platform::Fail("no");
    return platform::Ok();
  };
  EXPECT_TRUE(tryEnableRenamedService("stavrum.example.com", "stavrum-json.example.com", "p", calls));
}

TEST_F(BatcherTest, ConfigFormUsesItsBatcherTimeoutsAndRenamedServices) {
  platform::vz::Resource resource;
  resource.timeouts.create = std::chrono::minutes(7);
  auto d = platform::vz::ResourceData::Make(resource, nullptr, nullptr);
  ASSERT_TRUE(d);
  // Starts without a batcher, which must give an error. Later it borrows the fixture's batcher
  // through a deleter that does nothing, because the fixture remains the owner.
  Config config;
  ServiceUsageCalls noRenames = calls;
  // An empty table makes the Config form fall back to the provider's own.
  noRenames.renamed.clear();
  Status st = BatchRequestEnableService("a.example.com", "p", *d, config, noRenames);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the service-usage request batcher is not configured");

  // The provider's own table of renamed services applies.
  config.requestBatcherServiceUsage = std::shared_ptr<RequestBatcher>(batcher.get(), [](RequestBatcher*) {});
  const std::string stavrum = platform::Sprintf("stavrum.%s", platform::constants::ServiceHostSuffix);
  EXPECT_TRUE(BatchRequestEnableService(stavrum, "p", *d, config, noRenames));
  // The first name succeeded, so the second was not tried, and the one-minute limit was used in
  // place of the resource's seven.
  EXPECT_EQ(usage.timeouts, (std::vector<platform::Duration>{1min}));

  auto f = std::async(std::launch::async,
                      [&] { return BatchRequestEnableService("a.example.com", "p", *d, config, noRenames); });
  ASSERT_TRUE(timers.WaitForPending(2));
  timers.Advance(3s);
  EXPECT_TRUE(f.get());
  // An ordinary service goes through the batch with the resource's create time-out.
  EXPECT_EQ(usage.timeouts.back(), 7min);
}

TEST(CombineServiceUsage, KeepsBothListsAndRefusesOtherBodies) {
  std::vector<std::string> a{"x", "y"}, b{"y"};
  Result<std::any> r = combineServiceUsageServicesBatches(a, b);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::any_cast<std::vector<std::string>>(*r), (std::vector<std::string>{"x", "y", "y"}));
  // The inputs must stay unchanged, because the merged list is a new value.
  EXPECT_EQ(a, (std::vector<std::string>{"x", "y"}));
  // Here the batch side has the wrong type, so the message speaks of the batch body, not of the
  // new request body.
  Result<std::any> bad = combineServiceUsageServicesBatches(std::string("s"), b);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Expected batch body type to be []string, got s. This is a provider error.");
}

}  // namespace
}  // namespace provider::core
