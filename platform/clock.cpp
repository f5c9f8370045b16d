/*
 * Implements Clock on the system's own clocks, with one shared instance created on first use and a
 * Sleep that ignores zero and negative durations.
 */
#include "platform/clock.h"

#include <thread>

namespace platform {
namespace {

class RealClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Steady() override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration d) override {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace platform
