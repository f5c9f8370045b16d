// Timers for a program whose waits pass at once (the provider driver's
// --instant-clock, beside its FakeClock): time is counted apart from any
// clock, and a timer's function runs as soon as every timer due before it
// has run. One thread runs the functions, in order of due time (then of
// arming), each to its end and taking no time: a timer armed while a
// function runs is due from that function's due time on. So a batch's
// window closes at once, and a request's time-out, due after the window,
// comes only once the batch has been sent and answered. A function must not
// wait for another timer to fire.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/timer.h"

namespace torvane_testing {

class InstantTimers final : public platform::Timers {
 public:
  InstantTimers();
  // Functions not yet run are dropped; one that runs is waited for.
  ~InstantTimers() override;
  InstantTimers(const InstantTimers&) = delete;
  InstantTimers& operator=(const InstantTimers&) = delete;

  std::shared_ptr<platform::Timer> AfterFunc(platform::Duration d, std::function<void()> f) override;

 private:
  struct Entry;
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<platform::Duration, unsigned long long>, std::shared_ptr<Entry>> due_;
  platform::Duration now_{};
  unsigned long long seq_ = 0;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace torvane_testing
