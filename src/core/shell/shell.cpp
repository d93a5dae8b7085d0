#include "core/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "core/bridge/global_api.hpp"
#include "core/bridge/invoke_key.hpp"
#include "core/bridge/scripts.hpp"
#include "core/notification/notification_plugin.hpp"
#include "core/shell/application.hpp"

namespace tavrolinde::shell {
namespace {

// The web view each build's backend uses decides how page script reaches the shell.
bridge::ScriptPlatform script_platform() {
#ifdef _WIN32
  return bridge::windows_script_platform();
#else
  return bridge::linux_script_platform();
#endif
}

// The page script options come from the compiled-in configuration, which the context will
// carry unchanged; they are known before the context is built.
bridge::PageScriptOptions page_script_options() {
  const config::Configuration compiled_in;
  bridge::PageScriptOptions options;
  options.freeze_prototype = compiled_in.freeze_prototype;
  if (compiled_in.global_api_injection) options.global_api_scripts = bridge::global_api_scripts();
  return options;
}

bridge::Plugin notification_plugin(const PluginServices& services) {
  return notification::make_notification_plugin(notification::NotificationServices{
      services.context, services.toasts, services.background, services.executable});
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
  ShellBuilder builder;

  auto invoke_key = bridge::make_invoke_key(
      [&platform](std::span<std::uint8_t> out) { return platform.random_bytes(out); });
  if (!invoke_key) fatal(hooks, "unable to generate the invoke key: " + invoke_key.error().message);
  builder.invoke_key = std::move(*invoke_key);

  builder.page_scripts.emplace(script_platform(), builder.invoke_key, page_script_options());

  // The one plug-in; it is initialised when the application is built.
  builder.plugins.push_back(notification_plugin);
  // The set-up step is Application::set_up, called once when the loop is ready.

  auto context =
      hooks.build_context ? hooks.build_context() : config::build_app_context_on_startup_thread();
  if (!context) fatal(hooks, context.error().message);

  if (auto built = platform.build_application(); !built) {
    fatal(hooks, "error while building Tavrolinde: " + built.error().message);
  }
  Application app(platform, hooks, std::move(builder), std::move(*context));

  const int code = platform.event_loop().run([&app, &hooks] {
    if (auto ready = app.set_up(); !ready) {
      fatal(hooks, "Failed to setup app: " + ready.error().message);
    }
  });
  app.clean_up();
  std::fflush(stdout);
  return code;
}

}  // namespace tavrolinde::shell
