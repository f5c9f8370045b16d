// A clock for tests: Sleep advances time immediately, so nothing waits.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace torvane_testing {

// Holds a wall time and a steady time that stand still until Sleep or Advance moves both by the
// same duration under one mutex. Sleep also logs its duration, in call order, for Sleeps to copy
// out; Advance leaves no entry there.
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::TimePoint start = platform::TimePoint(std::chrono::seconds(1700000000)))
      : now_(start), steady_(std::chrono::steady_clock::time_point(std::chrono::hours(1))) {}
  platform::TimePoint Now() override {
    std::lock_guard l(mu_);
    return now_;
  }
  std::chrono::steady_clock::time_point Steady() override {
    std::lock_guard l(mu_);
    return steady_;
  }
  void Sleep(platform::Duration d) override {
    std::lock_guard l(mu_);
    sleeps_.push_back(d);
    // The system clock's tick may be coarser than Duration, so the cast is explicit, and a
    // remainder below one tick is dropped.
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }
  void Advance(platform::Duration d) {
    std::lock_guard l(mu_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }
  std::vector<platform::Duration> Sleeps() {
    std::lock_guard l(mu_);
    return sleeps_;
  }

 private:
  std::mutex mu_;
  platform::TimePoint now_;
  std::chrono::steady_clock::time_point steady_;
  std::vector<platform::Duration> sleeps_;
};

}  // namespace torvane_testing
