#include "core/bridge/worker_pool.hpp"

namespace tavrolinde::bridge {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { queue_.serve([](std::function<void()> task) { task(); }); });
  }
}

WorkerPool::~WorkerPool() {
  const auto stopped = queue_.stop();
  for (auto& thread : threads_) thread.join();
  // The tasks that never ran are destroyed with `stopped`, after the threads have ended.
}

bool WorkerPool::post(std::function<void()> task) {
  return queue_.offer(std::move(task)) == WorkQueue<std::function<void()>>::Offered::accepted;
}

void WorkerPool::wait_idle() {
  queue_.wait_idle();
}

}  // namespace tavrolinde::bridge
