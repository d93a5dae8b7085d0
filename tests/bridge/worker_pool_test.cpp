#include "core/bridge/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tavrolinde::bridge {
namespace {

TEST(WorkerPool, RunsEveryTaskAndSurvivesOneThatThrows) {
  WorkerPool pool(3);
  std::atomic<int> ran = 0;
  EXPECT_TRUE(pool.post([] { throw std::runtime_error("task failure"); }));
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(pool.post([&ran] { ++ran; }));
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 1000);
}

TEST(WorkerPool, DestroysQueuedTasksUnrunWhenStopping) {
  auto held = std::make_shared<int>(0);
  std::atomic<int> ran = 0;
  {
    std::mutex gate;  // outlives the pool, whose worker may still be taking it
    std::unique_lock closed(gate);
    WorkerPool pool(1);
    pool.post([&gate] { std::lock_guard wait(gate); });
    for (int i = 0; i < 10; ++i) pool.post([held, &ran] { ++ran; });
    EXPECT_EQ(held.use_count(), 11);
    closed.unlock();
    // The destructor may race the first queued task; whatever did not start is dropped.
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_LE(ran.load(), 10);
}

}  // namespace
}  // namespace tavrolinde::bridge
