#pragma once

// A toast as the core hands it to a backend, and what a backend implements to show it. The
// notification layer prepares toasts (core/notification/toast.hpp) and runs the toast thread
// (core/notification/toast_queue.hpp).

#include <functional>
#include <optional>
#include <string>

namespace tavrolinde::platform {

struct PreparedToast {
  std::string title;
  std::string body;
  std::optional<std::string> sound;
  std::optional<std::string> app_identity;  // absent when running from a development build
  friend bool operator==(const PreparedToast&, const PreparedToast&) = default;
};

// Shows prepared toasts. Each backend implements it; the core's toast queue calls it.
class ToastPresenter {
 public:
  virtual ~ToastPresenter() = default;
  // Called on the toast thread, one toast at a time. The page is not told of a failure (a
  // presenter reports its own as a diagnostic line). At exit a call that is still running
  // after the toast thread's exit wait is abandoned to the process's end.
  virtual void show(PreparedToast toast) = 0;
  // Called once, first thing on the toast thread; `thread_body` is the thread's whole life, so
  // a presenter can hold what its system needs per thread (Windows: the multithreaded
  // apartment) around it. Must call `thread_body` exactly once.
  virtual void run_toast_thread(const std::function<void()>& thread_body) { thread_body(); }
};

}  // namespace tavrolinde::platform
