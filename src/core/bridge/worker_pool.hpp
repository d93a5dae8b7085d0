#pragma once

// A small fixed pool of threads for asynchronous command handlers and toast showing.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrolinde::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 2);
  // Stops the threads after the tasks that are running; tasks still queued are destroyed
  // without running (which releases whatever they hold, responders included).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. False when the pool is stopping; the task is then destroyed unrun.
  bool post(std::function<void()> task);
  // Blocks until the queue is empty and no task is running (tests and benchmarks).
  void wait_idle();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavrolinde::bridge
