#pragma once

// The toast model: what the notify command hands over and the prepared record that travels to
// a worker. The Windows document is written in toast_xml.hpp, sounds are classified in sound.hpp.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/app_context.hpp"
#include "core/platform/result.hpp"

namespace tavrolinde::notification {

struct ToastRequest {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
};

struct PreparedToast {
  std::string title;
  std::string body;
  std::optional<std::string> sound;
  std::optional<std::string> app_identity;  // absent when running from a development build
  friend bool operator==(const PreparedToast&, const PreparedToast&) = default;
};

// Shows prepared toasts. Backends implement it.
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

// The identity toasts fall back to when the prepared toast has none.
inline constexpr std::string_view fallback_toast_identity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The running executable's path, asked of the platform once and kept (failure included).
class ExecutablePath {
 public:
  explicit ExecutablePath(std::function<Result<std::string>()> query);
  // Any thread.
  const Result<std::string>& get() const;

 private:
  std::function<Result<std::string>()> query_;
  mutable std::once_flag once_;
  mutable Result<std::string> path_;
};

// Settles the title, body, sound and identity. Fails only when the executable path is unknown,
// with the operating system's error text.
Result<PreparedToast> prepare_toast(ToastRequest request, const config::Configuration& config,
                                    const ExecutablePath& executable);

}  // namespace tavrolinde::notification
