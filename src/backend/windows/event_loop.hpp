#pragma once

// The Win32 event loop: the thread that calls run() is the UI thread. Tasks posted from any
// thread wait in a queue owned by shared state; the window message only says "look at the
// queue", so a message lost with the window loses no task, and tasks still queued when the loop
// ends are destroyed, never run.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/win32.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

class Win32EventLoop final : public EventLoop {
 public:
  // On the thread that will run the loop: its hidden message window, which every post and
  // exit request goes through; without it the loop cannot work and creation fails.
  static Result<std::unique_ptr<Win32EventLoop>> create();
  ~Win32EventLoop() override;

  int run(std::function<void()> on_ready) override;
  bool post(std::function<void()> task) override;
  bool request_exit(int code) override;
  bool ending() const override;

  enum class Wait { done, timed_out, loop_ending };
  // UI thread. Pumps messages until done() holds, the deadline passes, or the quit message
  // arrives (which is then posted again for the outer loop).
  Wait pump_until(const std::function<bool()>& done,
                  std::chrono::steady_clock::time_point deadline);

 private:
  Win32EventLoop() = default;
  struct Shared {
    std::mutex mutex;
    HWND window = nullptr;  // null once the loop is gone
    std::deque<std::function<void()>> tasks;
    std::optional<int> exit_code;
  };
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();
  void close_queue();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  UniqueWindow message_window_;
  bool quit_received_ = false;  // a wait inside set-up took the quit message
};

}  // namespace tavrolinde::backend::windows
