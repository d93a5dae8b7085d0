#pragma once

// A queue of work items, optionally bounded, served by threads its owner starts: the lock, the
// wake-ups, the bound, the idle wait and the stop behind the bridge's command workers and the
// toast thread. It starts no thread itself because its owners end theirs differently: command
// workers are joined, while a toast thread still inside the platform is left behind holding
// the queue (owned by shared pointer for that).
//
// Threading: every member from any thread; serve() is the body of each thread that works the
// queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

namespace tavrolinde {

template <typename Item>
class WorkQueue {
 public:
  enum class Offered { accepted, full, stopped };

  // What stop() took from the queue.
  struct Stopped {
    std::deque<Item> dropped;  // the items that were waiting, never to be worked on
    bool busy = false;         // a thread was still working on an item
  };

  explicit WorkQueue(std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Refused when `capacity` items already wait (items being worked on do not count) or once
  // the queue has stopped; a refused item is destroyed here, unrun.
  Offered offer(Item item) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return Offered::stopped;
      if (waiting_.size() >= capacity_) return Offered::full;
      waiting_.push_back(std::move(item));
    }
    wake_.notify_one();
    return Offered::accepted;
  }

  // Hands the oldest waiting item to `work` (called as work(std::move(item))) until stop().
  // The item is destroyed before it counts as done, so whatever it holds is released by then.
  // An exception from `work` is dropped: an item reports its own failures, and one that
  // escapes must not end the thread.
  template <typename Work>
  void serve(Work&& work) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      {
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        ++working_;
        lock.unlock();
        try {
          work(std::move(item));
        } catch (...) {
        }
      }
      lock.lock();
      --working_;
      if (idle()) idle_changed_.notify_all();
    }
  }

  // Blocks until no item waits and none is being worked on (unbounded).
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_changed_.wait(lock, [this] { return idle(); });
  }

  // Waits up to `grace` for the queue to become idle, then stops it in the same step, so no
  // item is accepted between the wait and the stop: later offers are refused, each serving
  // thread returns once its current item is done, and the waiting items are handed back for
  // the caller to destroy outside the lock (an item's captures may run code of their own).
  Stopped stop(std::chrono::nanoseconds grace = {}) {
    Stopped stopped;
    {
      std::unique_lock lock(mutex_);
      if (grace > grace.zero()) idle_changed_.wait_for(lock, grace, [this] { return idle(); });
      stopping_ = true;
      stopped.dropped.swap(waiting_);
      stopped.busy = working_ > 0;
    }
    wake_.notify_all();
    return stopped;
  }

 private:
  bool idle() const { return waiting_.empty() && working_ == 0; }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_changed_;
  std::deque<Item> waiting_;
  std::size_t working_ = 0;
  bool stopping_ = false;
};

}  // namespace tavrolinde
