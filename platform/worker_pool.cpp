#include "platform/worker_pool.h"

#include <algorithm>

namespace platform {

WorkerPool::WorkerPool(int max_workers) : max_workers_(std::max(1, max_workers)) {}

WorkerPool::~WorkerPool() { StopWait(); }

bool WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard l(mu_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // A waiting worker is woken for it (and counts as busy from now on);
  // otherwise a new one starts while there is room. With neither, a busy
  // worker takes it when done.
  if (idle_ > 0) {
    --idle_;
    ++wakeups_;
    ready_.notify_one();
  } else if (static_cast<int>(workers_.size()) < max_workers_) {
    workers_.emplace_back([this] { Work(); });
  }
  return true;
}

void WorkerPool::StopWait() {
  std::vector<std::thread> workers;
  {
    std::lock_guard l(mu_);
    stopping_ = true;
    workers.swap(workers_);
  }
  ready_.notify_all();
  for (std::thread& t : workers) t.join();
}

void WorkerPool::Work() {
  std::unique_lock l(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      ++idle_;
      ready_.wait(l, [this] { return stopping_ || wakeups_ > 0; });
      if (wakeups_ == 0) return;  // stopped while idle
      --wakeups_;
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    l.unlock();
    task();
    l.lock();
  }
}

}  // namespace platform
