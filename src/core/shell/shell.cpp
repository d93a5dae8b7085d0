#include "core/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tavrolinde::shell {
namespace {

[[noreturn]] void fatal(const ProcessHooks& hooks, std::string_view message) {
  if (hooks.write_error) {
    hooks.write_error(message);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
  }
  if (hooks.terminate) hooks.terminate();
  std::abort();
}

}  // namespace

// Start-up skeleton; the set-up step and the bridge wiring follow.
int run_shell(platform::Platform& platform, ProcessHooks hooks) {
  auto context =
      hooks.build_context ? hooks.build_context() : config::build_app_context_on_startup_thread();
  if (!context) fatal(hooks, context.error().message);
  if (auto built = platform.build_application(); !built) {
    fatal(hooks, "error while building Tavrolinde: " + built.error().message);
  }
  const int code = platform.event_loop().run([] {});
  std::fflush(stdout);
  return code;
}

}  // namespace tavrolinde::shell
