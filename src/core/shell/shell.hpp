#pragma once

// The shell's entry point, shared by every backend. A backend's main() builds its Platform and
// hands it here; everything the user can observe about start-up, the main window, the tray and
// the exit paths is decided in this core.
//
//   int main() {
//     MyPlatform platform;
//     return tavrolinde::shell::run_shell(platform);
//   }
//
// The Platform must be cheap to construct: the shell uses its system facts (random bytes,
// folders, language, environment) before it asks the backend to build the application with
// Platform::build_application(), so failures of toolkit or event-loop creation are reported
// as the shell's own start-up failure.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "core/base/result.hpp"
#include "core/config/app_context.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

// Hooks for the process-level effects of the shell. The defaults are what a real program wants;
// tests replace them to observe the effects.
struct ProcessHooks {
  // Writes one fatal start-up message (no line break) where the user can see it.
  // Default: the text and a line break on standard error.
  std::function<void(std::string_view message)> write_error;
  // Ends the process abnormally, without clean-up. Must not return (if it does, std::abort
  // follows). Default: std::abort.
  std::function<void()> terminate;
  // Ends the process at once with the code, after clean-up has run; used when an exit request
  // cannot reach the event loop. Must not return (if it does, std::abort follows).
  // Default: flush standard output, then end the process with the code.
  std::function<void(int code)> exit_now;
  // Builds the application context on its own thread. Default:
  // config::build_app_context_on_startup_thread.
  std::function<Result<std::shared_ptr<const config::AppContext>>()> build_context;
  // The time the shell's rules measure by (engine recoveries, page hangs). Default:
  // std::chrono::steady_clock::now.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Runs the whole application on the calling thread, which becomes the UI thread, and returns
// the exit code when the event loop ends (always 0). Fatal start-up failures do not return.
int run_shell(platform::Platform& platform, ProcessHooks hooks = {});

}  // namespace tavrolinde::shell
