// Timers for tests: nothing fires until the test advances time. Advance runs
// every function that has become due, in order of its due time, on the
// calling thread, so a test decides exactly when a timer's work happens.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/timer.h"
#include "testing/fake_clock.h"

namespace torvane_testing {

class FakeTimers final : public platform::Timers {
 public:
  // With a clock, Advance moves it too.
  explicit FakeTimers(FakeClock* clock = nullptr) : clock_(clock) {}

  std::shared_ptr<platform::Timer> AfterFunc(platform::Duration d, std::function<void()> f) override {
    auto t = std::make_shared<Entry>();
    t->f = std::move(f);
    {
      std::lock_guard l(mu_->m);
      t->at = now_ + std::max(d, platform::Duration::zero());
      t->seq = seq_++;
      t->mu = mu_;
      entries_.push_back(t);
    }
    mu_->cv.notify_all();
    return t;
  }

  // Moves time on by d and runs what has become due (d = 0: what is due now).
  void Advance(platform::Duration d) {
    platform::Duration target;
    {
      std::lock_guard l(mu_->m);
      target = now_ + d;
    }
    if (clock_) clock_->Advance(d);
    for (;;) {
      std::shared_ptr<Entry> next;
      {
        std::lock_guard l(mu_->m);
        std::erase_if(entries_, [](const auto& e) { return e->stopped; });
        auto it = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
          return a->at != b->at ? a->at < b->at : a->seq < b->seq;
        });
        if (it == entries_.end() || (*it)->at > target) break;
        next = *it;
        entries_.erase(it);
        next->fired = true;
        now_ = std::max(now_, next->at);
      }
      next->f();
      next->f = nullptr;
    }
    std::lock_guard l(mu_->m);
    now_ = target;
  }

  // Armed timers that have neither fired nor been stopped.
  int Pending() {
    std::lock_guard l(mu_->m);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->stopped; }));
  }

  // Waits until at least n timers are pending (other threads arm them);
  // false if that does not happen within a generous bound.
  bool WaitForPending(int n) {
    std::unique_lock l(mu_->m);
    return mu_->cv.wait_for(l, std::chrono::seconds(20), [&] {
      return std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->stopped; }) >= n;
    });
  }

 private:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
  };
  struct Entry final : platform::Timer {
    platform::Duration at{};
    unsigned long long seq = 0;
    std::function<void()> f;
    bool fired = false, stopped = false;
    std::shared_ptr<Shared> mu;
    bool Stop() override {
      std::lock_guard l(mu->m);
      if (fired || stopped) return false;
      stopped = true;
      return true;
    }
  };

  FakeClock* clock_;
  std::shared_ptr<Shared> mu_ = std::make_shared<Shared>();
  platform::Duration now_{};
  unsigned long long seq_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace torvane_testing
