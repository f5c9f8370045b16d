// A pool of worker threads: tasks run on at most a given number of workers at
// once, each task on one of them, in the order they were submitted.
//
//   WorkerPool pool(4);
//   for (const Item& item : items) pool.Submit([&, item] { Handle(item); });
//   pool.StopWait();  // every submitted task has finished
//
// Workers are started as tasks arrive, never more than the maximum. A task
// must not throw. The destructor stops and waits as StopWait does.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WorkerPool {
 public:
  // A maximum below 1 means one worker.
  explicit WorkerPool(int max_workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int MaxWorkers() const { return max_workers_; }

  // Queues a task; false (the task dropped) once the pool has been stopped.
  bool Submit(std::function<void()> task);
  // Takes no more tasks, runs every queued one and returns when all have
  // finished and the workers have ended. A second call returns at once.
  void StopWait();

 private:
  void Work();

  const int max_workers_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  int idle_ = 0;     // workers waiting for a task and not yet woken
  int wakeups_ = 0;  // wake-ups sent to idle workers and not yet taken
  bool stopping_ = false;
};

}  // namespace platform
