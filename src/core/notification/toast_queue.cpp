#include "core/notification/toast_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tavrolinde::notification {

// Owned jointly by the queue and its thread, so a thread left showing a toast at exit never
// touches freed memory.
struct ToastQueue::Shared {
  std::shared_ptr<ToastPresenter> presenter;
  std::size_t capacity = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<PreparedToast> waiting;
  bool showing = false;
  bool stopping = false;

  bool is_idle() const { return waiting.empty() && !showing; }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !waiting.empty(); });
      if (stopping) return;
      PreparedToast toast = std::move(waiting.front());
      waiting.pop_front();
      showing = true;
      lock.unlock();
      try {
        presenter->show(std::move(toast));
      } catch (...) {
        // Failures of showing end silently; one that escapes must not end the thread.
      }
      lock.lock();
      showing = false;
      if (is_idle()) idle.notify_all();
    }
  }
};

std::string toast_queue_full_message(std::size_t capacity) {
  return "notification dropped: too many notifications are waiting to be shown (at most " +
         std::to_string(capacity) + ")";
}

ToastQueue::ToastQueue(std::shared_ptr<ToastPresenter> presenter, ToastQueueLimits limits)
    : shared_(std::make_shared<Shared>()), exit_wait_(limits.exit_wait) {
  shared_->presenter = std::move(presenter);
  shared_->capacity = limits.capacity;
  thread_ = std::thread(
      [shared = shared_] { shared->presenter->run_toast_thread([&shared] { shared->run(); }); });
}

ToastQueue::~ToastQueue() {
  std::deque<PreparedToast> dropped;
  bool still_showing = false;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait_for(lock, exit_wait_, [this] { return shared_->is_idle(); });
    shared_->stopping = true;
    dropped.swap(shared_->waiting);
    still_showing = shared_->showing;
  }
  shared_->wake.notify_all();
  // A thread that is not showing only has to wake up and return; one that is may be blocked
  // in the presenter for as long as the platform likes, and the exit does not wait for it.
  if (still_showing) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

Result<void> ToastQueue::offer(PreparedToast toast) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return fail("notification dropped: the program is ending");
    if (shared_->waiting.size() >= shared_->capacity) {
      return fail(toast_queue_full_message(shared_->capacity));
    }
    shared_->waiting.push_back(std::move(toast));
  }
  shared_->wake.notify_one();
  return {};
}

void ToastQueue::wait_idle() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [this] { return shared_->is_idle(); });
}

}  // namespace tavrolinde::notification
