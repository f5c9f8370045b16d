/*
 * Drives For on a fake clock that moves on when slept on, so waits of minutes need no real time,
 * and checks the attempts, the sleeps and the exact text of the progress line.
 */
#include "cli/pkg/poll/poll.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace cli::poll {
namespace {

using namespace std::chrono_literals;

// Hands the test the attempt number, counted from 1. calls and out carry on across waits, so each
// wait gets its own Poller.
struct Poller {
  torvane_testing::FakeClock clock;
  std::string out;
  int calls = 0;
  platform::Status Poll(const Options& o, std::function<platform::Result<bool>(int)> test) {
    return For(platform::Context::Background(), o,
               [&]() -> platform::Result<bool> { return test(++calls); }, clock,
               [&](std::string_view s) { out += s; });
  }
};

TEST(For, DoneAtOnceWritesNothing) {
  Poller r;
  EXPECT_TRUE(r.Poll({}, [](int) { return true; }));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.clock.Sleeps().empty());
}

TEST(For, ProgressLineRewrittenInPlace) {
  Poller r;
  EXPECT_TRUE(r.Poll({.Description = "connecting to cluster"}, [](int n) { return n == 3; }));
  // Each line blanks the one before: first nothing, then 23 spaces for `connecting to cluster .`,
  // then 24 for the line with two dots.
  EXPECT_EQ(r.out,
            "\r\rconnecting to cluster ."
            "\r                       \rconnecting to cluster .."
            "\r                        \rconnecting to cluster: done\n");
  EXPECT_EQ(r.clock.Sleeps(), (std::vector<platform::Duration>{1s, 1s}));
}

TEST(For, DotsCycleAndTimeoutsAndErrors) {
  Poller r;
  auto s = r.Poll({.Description = "", .Timeout = 6s}, [](int) { return false; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "timeout waiting for operation");
  EXPECT_EQ(r.calls, 7);  // at 0..6 seconds: the limit itself still runs
  EXPECT_NE(r.out.find("waiting for operation ....."), std::string::npos);
  // Seven attempts draw 1, 2, 3, 4, 5, 1 and 2 dots; a timeout ends without a line feed.
  EXPECT_TRUE(r.out.ends_with("\rwaiting for operation ..")) << r.out;

  Poller neg;
  // The limit lies before the start, so the test is not called even though it would succeed.
  auto t = neg.Poll({.Description = "x", .Timeout = -1s}, [](int) { return true; });
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "timeout x");
  EXPECT_EQ(neg.calls, 0);

  Poller err;
  auto e = err.Poll({.Description = "d"}, [](int n) -> platform::Result<bool> {
    if (n == 2) return platform::Fail(platform::Errorf("broken"));
    return false;
  });
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "broken");
  EXPECT_TRUE(err.out.ends_with("d: done\n"));

  // The default limit is ten minutes.
  Poller slow;
  EXPECT_FALSE(slow.Poll({}, [](int) { return false; }));
  // Attempts at 0, 1 and so on up to 600 seconds make 601.
  EXPECT_EQ(slow.calls, 601);
}

}  // namespace
}  // namespace cli::poll
