/*
 * Runs the thread's message loop and lets other code hand it tasks through a hidden message-only
 * window. post() queues a task under the shared mutex and wakes the window, whose procedure drains
 * the queue on the loop's thread. request_exit() records a code and posts a message that becomes
 * WM_QUIT, which ends run(). pump_until() handles messages in a nested way until a condition
 * holds. A null window in the shared state marks the loop as closed, and from then on tasks and
 * exit requests are refused.
 */
#include "backend/windows/event_loop.hpp"

#include <utility>

#include "backend/callback_barrier.hpp"
#include "backend/windows/text.hpp"

namespace tavrolinde::backend::windows {
namespace {
constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT exit_message = WM_APP + 2;
constexpr wchar_t class_name[] = L"TavrolindeEventLoop";
}  // namespace

Result<std::unique_ptr<Win32EventLoop>> Win32EventLoop::create() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32EventLoop::window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  // The class stays registered for the process, so a second loop finds it already there, which is
  // no failure.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail_last_error("cannot register the event loop's window class");
  }
  std::unique_ptr<Win32EventLoop> self(new Win32EventLoop());
  self->message_window_.reset(CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, GetModuleHandleW(nullptr), self.get()));
  if (!self->message_window_) return fail_last_error("cannot create the event loop's window");
  std::lock_guard lock(self->shared_->mutex);
  // Set last: post() and request_exit() return false until the window is published here.
  self->shared_->window = self->message_window_.get();
  return self;
}

Win32EventLoop::~Win32EventLoop() {
  close_queue();
}

// Runs at the end of run() and again in the destructor; the second time finds no window and an
// empty queue.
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
      // The last argument of CreateWindowExW arrives here and is kept in the window's user data,
      // so later messages find their loop. The message still goes on to DefWindowProcW, as
      // creation fails unless it returns TRUE.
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

// One message drains the whole queue. Each task is taken out under the lock but run without it, so
// it may itself call post() or request_exit().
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
  // Only the post that finds the queue empty sends a message: three posts before the loop wakes
  // make one message and three tasks.
  bool first = shared_->tasks.empty();
  shared_->tasks.push_back(std::move(task));
  if (first && !PostMessageW(shared_->window, run_tasks_message, 0, 0)) {
    // Without its wake-up message the task might never run, so it is taken back and the caller
    // learns of the failure. The lock is still held, so the last entry is this task.
    shared_->tasks.pop_back();
    return false;
  }
  return true;
}

bool Win32EventLoop::request_exit(int code) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->window) return false;
  // The first code wins: after request_exit(3), a request_exit(5) posts another message but the
  // loop still ends with 3.
  if (!shared_->exit_code) shared_->exit_code = code;
  return PostMessageW(shared_->window, exit_message, 0, 0) != 0;
}

bool Win32EventLoop::ending() const {
  // True as soon as an exit is requested, even before its message is handled, or once pump_until
  // has met WM_QUIT.
  if (quit_received_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->exit_code.has_value();
}

Win32EventLoop::Wait Win32EventLoop::pump_until(const std::function<bool()>& done,
                                                std::chrono::steady_clock::time_point deadline) {
  using std::chrono::ceil;
  using std::chrono::milliseconds;
  while (!done()) {
    // Rounded up, so 0.3 ms left waits 1 ms instead of counting as timed out; 0 or less means the
    // deadline has passed.
    const auto left = ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Wait::timed_out;
    // Sleeps until a message arrives (timers included) or the time is up.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    // done() is asked again before each message, so messages after the one that fulfilled it stay
    // queued for the outer loop.
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit_received_ = true;
        // The quit message has been removed from the queue here, so it is posted again; otherwise
        // the outer run() would never see it and would keep waiting.
        PostQuitMessage(static_cast<int>(message.wParam));
        return Wait::loop_ending;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return Wait::done;
}

int Win32EventLoop::run(std::function<void()> on_ready) {
  if (on_ready) on_ready();
  MSG message;
  int code = 0;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The code is the one an exit was requested with; a quit message from anywhere else
      // (another program, the system) ends the loop with 0, whatever it carries.
      std::lock_guard lock(shared_->mutex);
      code = shared_->exit_code.value_or(0);
      break;
    }
    // GetMessageW reports an error as -1, which a plain truth test would take for a message. The
    // loop then ends with code 0.
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Tasks still queued are dropped without running, and later posts return false.
  close_queue();
  return code;
}

}  // namespace tavrolinde::backend::windows
