#include "core/shell/shell.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding/z85.hpp"
#include "core/shell/application.hpp"

namespace tavrolinde::shell {
namespace {

// 16 bytes from the operating system's random source, as 20 characters of Z85.
Result<std::string> make_invoke_key(platform::Platform& platform) {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = platform.random_bytes(bytes); !filled) return Unexpected{filled.error()};
  return encoding::z85_encode(bytes);
}

// SCRIPTS SEAM: the rendered list of injected page scripts (bridge, plug-ins, global API) for
// this invoke key, once the renderer is wired in.
std::vector<std::string> render_init_scripts(const std::string& /*invoke_key*/) {
  return {};
}

}  // namespace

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
  auto invoke_key = make_invoke_key(platform);
  if (!invoke_key) fatal(hooks, "unable to generate the invoke key: " + invoke_key.error().message);
  std::vector<std::string> init_scripts = render_init_scripts(*invoke_key);

  // Plug-ins: notification is the only one (registered with the bridge once it is wired in).
  // The set-up step is Application::set_up, called when the loop is ready.

  auto context =
      hooks.build_context ? hooks.build_context() : config::build_app_context_on_startup_thread();
  if (!context) fatal(hooks, context.error().message);

  if (auto built = platform.build_application(); !built) {
    fatal(hooks, "error while building Tavrolinde: " + built.error().message);
  }

  Application app(platform, hooks, std::move(*context), std::move(*invoke_key),
                  std::move(init_scripts));
  const int code = platform.event_loop().run([&app, &hooks] {
    if (auto ready = app.set_up(); !ready)
      fatal(hooks, "Failed to setup app: " + ready.error().message);
  });
  app.clean_up();
  std::fflush(stdout);
  return code;
}

}  // namespace tavrolinde::shell
