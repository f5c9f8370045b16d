#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace platform {
namespace {

// Tasks that meet: the first ones wait until `group` tasks run at once, so a
// pool that runs fewer together never lets them go on (the guard fails the
// test instead of hanging it); later tasks pass. A pool that runs more at
// once shows in the highest count.
struct Meeting {
  explicit Meeting(int group) : group(group) {}
  void Attend() {
    std::unique_lock l(mu);
    ++running;
    peak = std::max(peak, running);
    threads.insert(std::this_thread::get_id());
    met.notify_all();
    if (!met.wait_for(l, std::chrono::seconds(20), [&] { return running >= group || released; })) stuck = true;
    released = released || running >= group;
    --running;
    ++done;
  }
  const int group;
  std::mutex mu;
  std::condition_variable met;
  int running = 0, peak = 0, done = 0;
  bool released = false, stuck = false;
  std::set<std::thread::id> threads;
};

TEST(WorkerPool, RunsAtMostTheMaximumAtOnceAndWaitsForAll) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    Meeting m(workers);
    WorkerPool pool(workers);
    for (int i = 0; i < workers * 4; ++i) ASSERT_TRUE(pool.Submit([&] { m.Attend(); }));
    pool.StopWait();
    std::lock_guard l(m.mu);
    EXPECT_FALSE(m.stuck) << "the tasks never ran " << workers << " at once";
    EXPECT_EQ(m.done, workers * 4);
    EXPECT_EQ(m.peak, workers);
    EXPECT_LE(static_cast<int>(m.threads.size()), workers);
  }
}

TEST(WorkerPool, AMaximumBelowOneIsOneWorker) {
  for (int asked : {0, -5}) {
    WorkerPool pool(asked);
    EXPECT_EQ(pool.MaxWorkers(), 1);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 20; ++i)
      pool.Submit([&] {
        int now = ++running;
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        --running;
        ++done;
      });
    pool.StopWait();
    EXPECT_EQ(done.load(), 20);
    EXPECT_EQ(peak.load(), 1);
  }
}

TEST(WorkerPool, StoppedPoolTakesNoTasks) {
  WorkerPool pool(2);
  std::atomic<int> done{0};
  EXPECT_TRUE(pool.Submit([&] { ++done; }));
  pool.StopWait();
  EXPECT_FALSE(pool.Submit([&] { ++done; }));
  pool.StopWait();
  EXPECT_EQ(done.load(), 1);
  // A pool given no task starts no worker and stops at once.
  WorkerPool idle(8);
  idle.StopWait();
}

}  // namespace
}  // namespace platform
