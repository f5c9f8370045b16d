// Time that tests can replace. Everything that waits, polls, retries or stamps
// a time takes a Clock& (default: SystemClock()); tests pass a FakeClock
// (testing/fake_clock.h) whose Sleep advances time at once.
#pragma once

#include <chrono>

namespace platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Monotonic reading for measuring elapsed time.
  virtual std::chrono::steady_clock::time_point Steady() = 0;
  virtual void Sleep(Duration d) = 0;
};

// The real clock.
Clock& SystemClock();

}  // namespace platform
