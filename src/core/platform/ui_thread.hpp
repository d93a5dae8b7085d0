#pragma once

// The UI thread, for debug checks of the platform interface's threading contract: the shell
// binds the thread that runs the event loop, and every UI-thread-only call of a backend expects
// it. A call from another thread ends a debug build at once with the call's name; release
// builds check nothing.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tavrolinde::platform {

class UiThread {
 public:
  // Any thread; called once, by the thread that will run the loop (the shell, at start).
  static void bind() noexcept { bound().store(std::this_thread::get_id()); }

  // Called first thing by a UI-thread-only call. Nothing is checked before a thread is bound
  // (tools and tests that use a backend piece on its own).
  static void expect([[maybe_unused]] const char* call) noexcept {
#ifndef NDEBUG
    const std::thread::id ui = bound().load();
    if (ui != std::thread::id() && ui != std::this_thread::get_id()) {
      std::fprintf(stderr, "%s called off the UI thread\n", call);
      std::abort();
    }
#endif
  }

 private:
  static std::atomic<std::thread::id>& bound() noexcept {
    static std::atomic<std::thread::id> id;
    return id;
  }
};

}  // namespace tavrolinde::platform
