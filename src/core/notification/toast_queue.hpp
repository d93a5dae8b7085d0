#pragma once

// The toast thread: one thread that shows prepared toasts through the backend's presenter, one
// at a time, in the order they were offered.
//
// Bounded both ways a page could stretch it:
//  - At most `capacity` toasts wait. A toast offered when the queue is full is refused, so the
//    newest is the one dropped: the page that asked is still waiting for its answer and is told
//    at once, while the toasts already accepted were answered "shown" and keep their place.
//  - Destruction (the program's exit) waits at most `exit_wait` for the toasts accepted so far.
//    After that the waiting ones are dropped, and a toast still being shown (a presenter that
//    blocks) is left to its thread, which owns everything it touches and ends with the process.
//
// Threading: offer() from any thread; constructed and destroyed on one thread. The presenter's
// show() runs on the toast thread only.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "core/base/result.hpp"
#include "core/notification/toast.hpp"

namespace tavrolinde::notification {

struct ToastQueueLimits {
  // A page may raise a burst of this many before one is refused; far more than a person reads.
  std::size_t capacity = 64;
  // Time the exit gives toasts in flight: a toast takes milliseconds to show.
  std::chrono::milliseconds exit_wait{1000};
};

// The page's answer when its toast is refused because the queue is full.
std::string toast_queue_full_message(std::size_t capacity);

class ToastQueue {
 public:
  explicit ToastQueue(std::shared_ptr<ToastPresenter> presenter, ToastQueueLimits limits = {});
  // Waits up to limits.exit_wait for the accepted toasts, then drops the rest (see above).
  ~ToastQueue();
  ToastQueue(const ToastQueue&) = delete;
  ToastQueue& operator=(const ToastQueue&) = delete;

  // Any thread. Fails with toast_queue_full_message when `capacity` toasts already wait.
  Result<void> offer(PreparedToast toast);

  // Blocks until every accepted toast has been shown (tests and benchmarks; unbounded).
  void wait_idle();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds exit_wait_;
  std::thread thread_;
};

}  // namespace tavrolinde::notification
