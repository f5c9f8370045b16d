#include "testing/instant_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace torvane_testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The functions run in the order of their due times, whatever the order of
// arming; a stopped one never runs; a timer armed by a running function is
// due from that function's time, so it comes after the timers due before
// that time plus its delay, and before those due later.
TEST(InstantTimers, RunInTheOrderOfTheirDueTimesWithoutWaiting) {
  InstantTimers timers;
  std::mutex mu;
  std::vector<std::string> ran;
  std::promise<void> done;
  auto note = [&](std::string what) {
    std::lock_guard l(mu);
    ran.push_back(std::move(what));
  };
  // Nothing runs until every timer is armed.
  std::promise<void> armed;
  std::shared_future<void> go = armed.get_future().share();
  timers.AfterFunc(seconds(0), [go] { go.wait(); });
  const auto start = std::chrono::steady_clock::now();
  timers.AfterFunc(minutes(20), [&] { note("time-out at 20m"); });
  timers.AfterFunc(seconds(3), [&] {
    note("window at 3s");
    timers.AfterFunc(minutes(10), [&] { note("armed at 3s, due 10m3s"); });
  });
  auto stopped = timers.AfterFunc(seconds(1), [&] { note("stopped"); });
  timers.AfterFunc(minutes(30), [&] {
    note("last at 30m");
    done.set_value();
  });
  timers.AfterFunc(-seconds(5), [&] { note("at once"); });
  EXPECT_TRUE(stopped->Stop());
  EXPECT_FALSE(stopped->Stop()) << "a timer stops once";
  armed.set_value();
  ASSERT_EQ(done.get_future().wait_for(seconds(20)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10)) << "the hour of timers passed at once";
  std::lock_guard l(mu);
  EXPECT_EQ(ran, (std::vector<std::string>{"at once", "window at 3s", "armed at 3s, due 10m3s", "time-out at 20m",
                                           "last at 30m"}));
}

TEST(InstantTimers, AFiredTimerNoLongerStops) {
  InstantTimers timers;
  std::promise<void> ran;
  auto t = timers.AfterFunc(minutes(5), [&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(seconds(20)), std::future_status::ready);
  EXPECT_FALSE(t->Stop());
}

}  // namespace
}  // namespace torvane_testing
