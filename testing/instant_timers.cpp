/*
 * Keeps armed timers in a map sorted by due time, then arming order; one thread takes the first,
 * moves the counted time to it and runs it. A stopped entry stays in the map until its turn, when
 * Claim fails and it is skipped.
 */
#include "testing/instant_timers.h"

#include <algorithm>
#include <atomic>

namespace torvane_testing {

struct InstantTimers::Entry final : platform::Timer {
  explicit Entry(std::function<void()> fn) : f(std::move(fn)) {}
  bool Stop() override {
    int expected = kPending;
    return state.compare_exchange_strong(expected, kStopped);
  }
  // Claims the function for running; false when the timer was stopped.
  bool Claim() {
    int expected = kPending;
    return state.compare_exchange_strong(expected, kFired);
  }

  static constexpr int kPending = 0, kStopped = 1, kFired = 2;
  std::atomic<int> state{kPending};
  std::function<void()> f;
};

InstantTimers::InstantTimers() : thread_([this] { Run(); }) {}

InstantTimers::~InstantTimers() {
  {
    std::lock_guard l(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::shared_ptr<platform::Timer> InstantTimers::AfterFunc(platform::Duration d, std::function<void()> f) {
  auto e = std::make_shared<Entry>(std::move(f));
  {
    std::lock_guard l(mu_);
    // A negative delay counts as zero, so the counted time never runs backwards.
    due_.emplace(std::pair(now_ + std::max(d, platform::Duration::zero()), seq_++), e);
  }
  cv_.notify_all();
  return e;
}

void InstantTimers::Run() {
  std::unique_lock l(mu_);
  for (;;) {
    cv_.wait(l, [&] { return done_ || !due_.empty(); });
    if (done_) return;
    auto first = due_.begin();
    std::shared_ptr<Entry> e = std::move(first->second);
    now_ = first->first.first;
    due_.erase(first);
    if (!e->Claim()) continue;
    std::function<void()> f = std::move(e->f);
    // Unlocked while the function runs, since it may arm a timer and AfterFunc takes the same
    // mutex.
    l.unlock();
    f();
    l.lock();
  }
}

}  // namespace torvane_testing
