#pragma once

// The Win32 event loop: the thread that calls run() is the UI thread. Tasks posted from any
// thread wait in a queue owned by shared state; the window message only says "look at the
// queue", so a message lost with the window loses no task, and tasks still queued when the loop
// ends are destroyed, never run.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/win32.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop();
  ~Win32EventLoop() override;

  int run(std::function<void()> on_ready) override;
  bool post(std::function<void()> task) override;
  bool request_exit(int code) override;

  // UI thread. Top-level windows that keep the loop alive register here; when the last one
  // is destroyed the loop ends with code 0.
  void window_created();
  void window_destroyed();

  // UI thread. Runs the action once the ready callback of run() has returned (at once when
  // it already has). Windows are shown this way, so nothing appears while set-up may still fail.
  void when_ready(std::function<void()> action);

  // UI thread. Pumps messages until done() holds or the quit message arrives (which is then
  // posted again for the outer loop). Returns false when the loop is ending.
  bool pump_until(const std::function<bool()>& done);

 private:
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
  std::vector<std::function<void()>> when_ready_;
  bool ready_ = false;
  int live_windows_ = 0;
  bool quitting_ = false;
};

}  // namespace tavrolinde::backend::windows
