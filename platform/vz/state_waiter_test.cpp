/*
 * Checks the waiter, Retry and the unique-name helpers on a fake clock, comparing sleeps and whole
 * error texts exactly. Operation supplies a common configuration, and tests override the fields
 * they care about. Refresh lambdas count their calls to play out a sequence of outcomes, and some
 * advance the clock themselves to act as a slow call. Loops over cases create a new clock each
 * time, so that one case's time does not leak into the next.
 */
#include "platform/vz/state_waiter.h"

#include <gtest/gtest.h>

#include "platform/vz/retry.h"
#include "platform/vz/unique_name.h"
#include "testing/fake_clock.h"

namespace platform::vz {
namespace {

using namespace std::chrono_literals;
using torvane_testing::FakeClock;

// Going through a double-based duration lets tests write fractions such as 0.5 s.
std::vector<Duration> Secs(std::initializer_list<double> s) {
  std::vector<Duration> out;
  for (double v : s) out.push_back(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(v)));
  return out;
}

// The 10 s poll interval takes precedence over the doubling, so `min_timeout` has no effect until
// a test sets the interval to zero.
StateChangeConf Operation(std::function<Refreshed()> refresh) {
  StateChangeConf c;
  c.pending = {"done: false"};
  c.target = {"done: true"};
  c.refresh = std::move(refresh);
  c.timeout = 20min;
  c.min_timeout = 2s;
  c.poll_interval = 10s;
  return c;
}

TEST(RetryTest, WaitsGrowFromHalfASecondToTenSeconds) {
  FakeClock clock;
  int calls = 0;
  auto s = Retry(
      10min,
      [&]() -> std::optional<RetryError> {
        if (++calls < 8) return RetryableError(Error("busy"));
        return std::nullopt;
      },
      clock);
  EXPECT_TRUE(s);
  EXPECT_EQ(calls, 8);
  // Seven failures give seven waits. The first is 200 ms raised to 500 ms; the sixth would be 16 s
  // and is cut to 10 s.
  EXPECT_EQ(clock.Sleeps(), Secs({0.5, 1, 2, 4, 8, 10, 10}));
}

TEST(RetryTest, EndsWithTheLastErrorOfTheFunction) {
  FakeClock clock;
  int calls = 0;
  // Numbering the errors lets the test tell the last one from those before it.
  auto timeout = Retry(
      1min, [&]() -> std::optional<RetryError> { return RetryableError(Errorf("got pending status %q", ++calls)); },
      clock);
  ASSERT_FALSE(timeout);
  EXPECT_EQ(timeout.error().Message(), Sprintf("got pending status %q", calls));
  Duration slept{};
  for (auto d : clock.Sleeps()) slept += d;
  // The waits 0.5, 1, 2, 4 and 8 s and four of 10 s make 55.5 s. Another 10 s would pass the
  // deadline, so the final sleep is cut to 4.5 s and the sum is exactly the limit.
  EXPECT_EQ(slept, 1min);

  calls = 0;
  auto fatal = Retry(
      1min,
      [&]() -> std::optional<RetryError> {
        ++calls;
        return NonRetryableError(Error("denied"));
      },
      clock);
  ASSERT_FALSE(fatal);
  EXPECT_EQ(fatal.error().Message(), "denied");
  // A non-retryable error reaches the waiter as a refresh error, which ends the wait without a
  // second call.
  EXPECT_EQ(calls, 1);
}

TEST(StateWaiterTest, TimeoutText) {
  FakeClock clock;
  auto r = Operation([] { return Refreshed{std::any(1), "done: false", std::nullopt}; }).WaitForState(clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "timeout while waiting for state to become 'done: true' (last state: 'done: false', timeout: 20m0s)");
  // The operation is fetched at once and then every 10 s.
  EXPECT_EQ(clock.Sleeps().front(), 10s);

  // With no target the error speaks of the resource being gone. The clock has already moved on,
  // which does no harm because the deadline is counted from the start of each wait.
  StateChangeConf gone;
  gone.pending = {"present"};
  gone.timeout = 1min;
  gone.refresh = [] { return Refreshed{std::any(1), "present", std::nullopt}; };
  auto g = gone.WaitForState(clock);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().Message(), "timeout while waiting for resource to be gone (last state: 'present', timeout: 1m0s)");
}

TEST(StateWaiterTest, NotFoundLimit) {
  // These are the two sides of the default limit of 20: after 20 misses the 21st call may still
  // succeed, while a 21st miss ends the wait.
  for (int misses : {20, 21}) {
    FakeClock clock;
    int calls = 0;
    auto r = Operation([&]() -> Refreshed {
               // The state is ignored here, since an empty result is handled before the state is
               // looked at.
               if (++calls <= misses) return {std::any(), "done: false", std::nullopt};
               return {std::any(std::string("op")), "done: true", std::nullopt};
             }).WaitForState(clock);
    if (misses == 20) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(std::any_cast<std::string>(*r), "op");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "couldn't find resource (21 retries)");
    }
  }
}

TEST(StateWaiterTest, UnexpectedStateAndRefreshErrors) {
  FakeClock clock;
  auto r = Operation([] { return Refreshed{std::any(1), "FAILED", std::nullopt}; }).WaitForState(clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unexpected state 'FAILED', wanted target 'done: true'. last error: %!s(<nil>)");
  // The result is empty too, but the error is looked at first, so it comes back unchanged and is
  // not counted as a miss.
  auto e = Operation([] { return Refreshed{std::any(), "", Error("error while retrieving operation: 403")}; })
               .WaitForState(clock);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "error while retrieving operation: 403");
}

TEST(StateWaiterTest, WaitsDoubleFromTheMinimumUpToTenSeconds) {
  FakeClock clock;
  int calls = 0;
  StateChangeConf c = Operation([&]() -> Refreshed {
    return {std::any(1), ++calls < 6 ? "done: false" : "done: true", std::nullopt};
  });
  // Zero switches to doubling: 200 ms is raised to the 2 s minimum, then come 4 s, 8 s and 16 s
  // cut to 10 s.
  c.poll_interval = 0s;
  ASSERT_TRUE(c.WaitForState(clock));
  EXPECT_EQ(clock.Sleeps(), Secs({2, 4, 8, 10, 10}));
}

TEST(StateWaiterTest, ARefreshEndingLateStillCountsWithinTheGracePeriod) {
  for (auto late : {10s, 40s}) {
    FakeClock clock;
    int calls = 0;
    StateChangeConf c = Operation([&]() -> Refreshed {
      if (++calls == 1) return {std::any(1), "done: false", std::nullopt};
      // The second call starts at 2 s, after the minimum wait, and so ends at 70 s or 100 s. The
      // grace period ends at 90 s, between the two.
      clock.Advance(1min - 2s + late);  // the second fetch ends `late` after the time-out
      return {std::any(1), "done: true", std::nullopt};
    });
    c.poll_interval = 0s;
    c.timeout = 1min;
    auto r = c.WaitForState(clock);
    if (late == 10s) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      // The last state equals the target: it was reached, but too late to count.
      EXPECT_EQ(r.error().Message(),
                "timeout while waiting for state to become 'done: true' (last state: 'done: true', timeout: 1m0s)");
    }
  }
  // A late call that fails (an unexpected state, the not-found limit) reports
  // the time-out followed by its failure.
  struct Case {
    Refreshed late;
    std::string error;
  } cases[] = {
      {{std::any(1), "FAILED", std::nullopt},
       "timeout while waiting for state to become 'done: true' (last state: 'FAILED', timeout: 1m0s): unexpected "
       "state 'FAILED', wanted target 'done: true'. last error: %!s(<nil>)"},
      {{std::any(), "", Error("error while retrieving operation: 500")},
       "timeout while waiting for state to become 'done: true' (timeout: 1m0s): error while retrieving operation: 500"},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    int calls = 0;
    StateChangeConf conf = Operation([&]() -> Refreshed {
      if (++calls == 1) return {std::any(1), "done: false", std::nullopt};
      // The poll interval is still 10 s here, so this call runs from 10 s to 70 s. That lies
      // within the grace period, which helps only a call that reaches the target.
      clock.Advance(1min);
      return c.late;
    });
    conf.timeout = 1min;
    auto r = conf.WaitForState(clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.error);
  }
  StateChangeConf missing = Operation([] { return Refreshed{std::any(), "", std::nullopt}; });
  // With no misses allowed, the first one already fails the wait.
  missing.not_found_checks = 0;
  missing.timeout = 1min;
  FakeClock clock;
  // Replaces the refresh given above with one that ends at 2 min, so the first call is both late
  // and a miss.
  missing.refresh = [&] {
    clock.Advance(2min);
    return Refreshed{std::any(), "", std::nullopt};
  };
  auto r = missing.WaitForState(clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "timeout while waiting for state to become 'done: true' (timeout: 1m0s): couldn't find resource (1 retries)");
}

TEST(UniqueNameTest, PrefixTimeAndCounter) {
  FakeClock clock(TimePoint(std::chrono::seconds(1700000000)) + std::chrono::microseconds(123456));
  std::string a = PrefixedUniqueId("vz-", clock);
  std::string b = PrefixedUniqueId("vz-", clock);
  // After the 3-character prefix come 18 digits of time and 8 of counter. The 123456 microseconds
  // appear as "1234", so the time keeps four fraction digits.
  ASSERT_EQ(a.size(), 3u + 26u);
  EXPECT_EQ(a.substr(0, 21), "vz-202311142213201234");
  EXPECT_NE(a, b);
  // The counter is hexadecimal, and it alone tells apart two ids made at the same clock reading.
  EXPECT_EQ(std::stoul(b.substr(21), nullptr, 16), std::stoul(a.substr(21), nullptr, 16) + 1);
  EXPECT_EQ(UniqueId(clock).substr(0, 10), kUniqueIdPrefix);
}

}  // namespace
}  // namespace platform::vz
