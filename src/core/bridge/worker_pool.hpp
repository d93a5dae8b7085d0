#pragma once

// A small fixed pool of threads for asynchronous command handlers.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "core/base/work_queue.hpp"

namespace tavrolinde::bridge {

class WorkerPool {
 public:
  // At least one thread.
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
  WorkQueue<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace tavrolinde::bridge
