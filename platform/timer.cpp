/*
 * Runs functions after a delay, with one scheduler thread that sleeps until the earliest deadline
 * in a heap. AfterFunc adds an entry under the mutex and wakes that thread, which pops each due
 * entry and starts its function on a detached thread. The timer's atomic state settles the race
 * between stopping and firing.
 */
#include "platform/timer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace platform {
namespace {

class RealTimer final : public Timer {
 public:
  explicit RealTimer(std::function<void()> f) : f_(std::move(f)) {}
  bool Stop() override {
    int expected = kPending;
    // Only a pending timer can change state, so either Stop or Claim wins and the winner alone
    // touches f_.
    if (!state_.compare_exchange_strong(expected, kStopped)) return false;
    f_ = nullptr;  // nobody else touches it once stopped; release what it holds
    return true;
  }
  // Claims the function for running; false when the timer was stopped.
  bool Claim() {
    int expected = kPending;
    return state_.compare_exchange_strong(expected, kFired);
  }
  // Call only after Claim has returned true; it moves the function out.
  std::function<void()> Take() { return std::move(f_); }

 private:
  static constexpr int kPending = 0, kStopped = 1, kFired = 2;
  std::atomic<int> state_{kPending};
  std::function<void()> f_;
};

class RealTimers final : public Timers {
 public:
  RealTimers() : thread_([this] { Run(); }) {}
  ~RealTimers() override {
    {
      std::lock_guard l(mu_);
      done_ = true;
    }
    cv_.notify_all();
    // Waits for the scheduler only: queued timers are dropped unfired, and functions already
    // started are not waited for.
    thread_.join();
  }

  std::shared_ptr<Timer> AfterFunc(Duration d, std::function<void()> f) override {
    auto t = std::make_shared<RealTimer>(std::move(f));
    auto at = std::chrono::steady_clock::now() + std::max(d, Duration::zero());
    {
      std::lock_guard l(mu_);
      // The entry shares ownership, so the timer fires even if the caller drops the handle. A
      // stopped timer stays queued until its deadline, where Claim fails.
      queue_.push(Entry{at, seq_++, t});
    }
    cv_.notify_all();
    return t;
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point at;
    // Breaks ties between equal deadlines in arming order.
    unsigned long long seq;
    std::shared_ptr<RealTimer> timer;
    bool operator>(const Entry& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };

  void Run() {
    std::unique_lock l(mu_);
    while (!done_) {
      if (queue_.empty()) {
        cv_.wait(l);
        continue;
      }
      auto at = queue_.top().at;
      if (std::chrono::steady_clock::now() < at) {
        // A newly armed timer may be due sooner, so each wake-up goes back to look at the top
        // again.
        cv_.wait_until(l, at);
        continue;
      }
      std::shared_ptr<RealTimer> t = queue_.top().timer;
      queue_.pop();
      // The function runs without mu_ held, so it may arm timers itself.
      if (t->Claim()) std::thread(t->Take()).detach();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  unsigned long long seq_ = 0;
  bool done_ = false;
  // Must stay the last member: members are built in declaration order, and Run uses the others as
  // soon as the thread starts.
  std::thread thread_;
};

}  // namespace

Timers& SystemTimers() {
  static RealTimers timers;
  return timers;
}

}  // namespace platform
