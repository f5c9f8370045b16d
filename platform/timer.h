// One-shot timers in the manner of Go's time.AfterFunc: f runs once, on a
// thread of its own, when the delay has passed, unless the timer is stopped
// first. Code that arms timers takes a Timers& (default: SystemTimers()) so
// that tests can fire them by hand (testing/fake_timers.h).
//
//   auto t = timers.AfterFunc(3s, [state] { state->Fire(); });
//   if (t->Stop()) { /* f will not run */ }
#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"

namespace platform {

class Timer {
 public:
  virtual ~Timer() = default;
  // Prevents the function from running. True when it had not started yet;
  // false when it has run, is running or the timer was already stopped.
  // Never waits for a running function.
  virtual bool Stop() = 0;
};

class Timers {
 public:
  virtual ~Timers() = default;
  // Arms a timer that runs f after d (at once for d <= 0).
  virtual std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> f) = 0;
};

// Real timers: one scheduler thread for the process; each function that is
// due runs on a new detached thread, so a slow function delays no other.
Timers& SystemTimers();

}  // namespace platform
