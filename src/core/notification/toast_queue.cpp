#include "core/notification/toast_queue.hpp"

#include <utility>

#include "core/base/work_queue.hpp"

namespace tavrolinde::notification {

// Owned jointly by the queue and its thread, so a thread left showing a toast at exit never
// touches freed memory.
struct ToastQueue::Shared {
  Shared(std::shared_ptr<ToastPresenter> shown_by, std::size_t capacity)
      : presenter(std::move(shown_by)), queue(capacity) {}

  std::shared_ptr<ToastPresenter> presenter;
  WorkQueue<PreparedToast> queue;
};

std::string toast_queue_full_message(std::size_t capacity) {
  return "notification dropped: too many notifications are waiting to be shown (at most " +
         std::to_string(capacity) + ")";
}

ToastQueue::ToastQueue(std::shared_ptr<ToastPresenter> presenter, ToastQueueLimits limits)
    : shared_(std::make_shared<Shared>(std::move(presenter), limits.capacity)),
      exit_wait_(limits.exit_wait) {
  thread_ = std::thread([shared = shared_] {
    shared->presenter->run_toast_thread([&shared] {
      // Failures of showing end silently.
      shared->queue.serve(
          [&shared](PreparedToast toast) { shared->presenter->show(std::move(toast)); });
    });
  });
}

ToastQueue::~ToastQueue() {
  const auto stopped = shared_->queue.stop(exit_wait_);
  // A thread that is not showing only has to wake up and return; one that is may be blocked
  // in the presenter for as long as the platform likes, and the exit does not wait for it.
  if (stopped.busy) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

Result<void> ToastQueue::offer(PreparedToast toast) {
  switch (shared_->queue.offer(std::move(toast))) {
    case WorkQueue<PreparedToast>::Offered::accepted:
      return {};
    case WorkQueue<PreparedToast>::Offered::full:
      return fail(toast_queue_full_message(shared_->queue.capacity()));
    case WorkQueue<PreparedToast>::Offered::stopped:
      break;
  }
  return fail("notification dropped: the program is ending");
}

void ToastQueue::wait_idle() {
  shared_->queue.wait_idle();
}

}  // namespace tavrolinde::notification
