#include "backend/windows/event_loop.hpp"

#include <utility>

#include "backend/callback_barrier.hpp"

namespace tavrolinde::backend::windows {
namespace {
constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT exit_message = WM_APP + 2;
constexpr wchar_t class_name[] = L"TavrolindeEventLoop";
}  // namespace

Win32EventLoop::Win32EventLoop() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32EventLoop::window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  message_window_.reset(CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), this));
  std::lock_guard lock(shared_->mutex);
  shared_->window = message_window_.get();
}

Win32EventLoop::~Win32EventLoop() {
  close_queue();
}

void Win32EventLoop::close_queue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->window = nullptr;
    dropped.swap(shared_->tasks);
  }
  // Destroyed outside the lock: a task's captures may post again (and find the loop gone).
}

LRESULT CALLBACK Win32EventLoop::window_proc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  // Inside the exception barrier: a failure ends this message only.
  return guard(LRESULT{0}, [&]() -> LRESULT {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == run_tasks_message) {
      self->run_tasks();
      return 0;
    }
    if (self && message == exit_message) {
      std::optional<int> code;
      {
        std::lock_guard lock(self->shared_->mutex);
        code = self->shared_->exit_code;
      }
      PostQuitMessage(code.value_or(0));
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

void Win32EventLoop::run_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->tasks.empty() || !shared_->window) return;
      task = std::move(shared_->tasks.front());
      shared_->tasks.pop_front();
    }
    guard_void(task);  // a task that throws ends itself only
  }
}

bool Win32EventLoop::post(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->window) return false;
  bool first = shared_->tasks.empty();
  shared_->tasks.push_back(std::move(task));
  if (first && !PostMessageW(shared_->window, run_tasks_message, 0, 0)) {
    shared_->tasks.pop_back();
    return false;
  }
  return true;
}

bool Win32EventLoop::request_exit(int code) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->window) return false;
  if (!shared_->exit_code) shared_->exit_code = code;
  return PostMessageW(shared_->window, exit_message, 0, 0) != 0;
}

void Win32EventLoop::window_created() {
  ++live_windows_;
}

void Win32EventLoop::window_destroyed() {
  if (--live_windows_ == 0 && !quitting_) {
    quitting_ = true;
    PostQuitMessage(0);
  }
}

bool Win32EventLoop::pump_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void Win32EventLoop::when_ready(std::function<void()> action) {
  if (ready_) {
    action();
  } else {
    when_ready_.push_back(std::move(action));
  }
}

int Win32EventLoop::run(std::function<void()> on_ready) {
  if (on_ready) on_ready();
  ready_ = true;
  for (auto& action : std::exchange(when_ready_, {})) action();
  MSG message;
  int code = 0;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The code is the one an exit was requested with; a quit message from anywhere else
      // (another program, the last window going) ends the loop with 0, whatever it carries.
      std::lock_guard lock(shared_->mutex);
      code = shared_->exit_code.value_or(0);
      break;
    }
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  close_queue();
  return code;
}

}  // namespace tavrolinde::backend::windows
