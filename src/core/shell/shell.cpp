#include "core/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "core/bridge/invoke_key.hpp"
#include "core/platform/ui_thread.hpp"
#include "core/shell/application.hpp"

namespace tavrolinde::shell {
void fatal(const ProcessHooks& hooks, std::string_view message) {
  if (hooks.write_error) {
    hooks.write_error(message);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
  }
  if (hooks.terminate) hooks.terminate();
  std::abort();
}

int run_shell(platform::Platform& platform, ProcessHooks hooks) {
  // The calling thread is the UI thread from here on.
  platform::UiThread::bind();
  auto invoke_key = bridge::make_invoke_key(
      [&platform](std::span<std::uint8_t> out) { return platform.random_bytes(out); });
  if (!invoke_key) fatal(hooks, "unable to generate the invoke key: " + invoke_key.error().message);

  auto context = hooks.build_context ? hooks.build_context()
                                     : config::build_app_context_on_startup_thread(platform);
  if (!context) fatal(hooks, context.error().message);

  if (auto built = platform.build_application(); !built) {
    fatal(hooks, "error while building Tavrolinde: " + built.error().message);
  }
  // The page bridge (with its scripts and plug-ins) is assembled here; the set-up step is
  // Application::set_up, called once when the loop is ready.
  Application app(platform, hooks, std::move(*invoke_key), std::move(*context));

  platform::EventLoop& loop = platform.event_loop();
  const int code = loop.run([&app, &hooks, &loop] {
    if (auto ready = app.set_up(); !ready) {
      // A quit that arrived while set-up waited (the user closed the window, the system ends
      // the session) is an exit like any other, not a failed start.
      if (loop.ending()) return;
      fatal(hooks, "Failed to setup app: " + ready.error().message);
    }
  });
  app.clean_up();
  std::fflush(stdout);
  return code;
}

}  // namespace tavrolinde::shell
