/*
 * Turns the build settings into the application context: the configuration first, then the package
 * details copied from it, then the icon. A development URL among the settings moves the page
 * addresses off the service host. The start-up variant runs the same builder on its own thread and
 * hands back the result as shared and read-only.
 */
#include "core/config/app_context.hpp"

#include "core/config/default_icon.hpp"
#include "tavrolinde/build_settings.hpp"

namespace tavrolinde::config {

AppContext build_app_context() {
  AppContext context;
  Configuration& config = context.config;
  config.product_name = std::string(build::product_name);
  config.executable_name = std::string(build::executable_name);
  config.version = std::string(build::version);
  config.identifier = std::string(build::app_id);
  config.service_host = std::string(build::service_host);
  if (build::dev_url.empty()) {
    config.front_end_url = "https://" + config.service_host + "/";
    config.board_url = "https://" + config.service_host + "/board";
  } else {
    config.dev_url = std::string(build::dev_url);
    config.front_end_url = *config.dev_url;
    // Joined with no separator, so the development URL has to end in a slash itself.
    config.board_url = *config.dev_url + "board";
  }
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};

  // The version text is a compiled-in constant that always parses.
  context.package.name = config.product_name;
  context.package.version = parse_semver(config.version).value();
  context.package.description = "Desktop shell for " + config.service_host;
  context.package.package_name = config.executable_name;

  context.default_window_icon = default_window_icon();
  return context;
}

Result<std::shared_ptr<const AppContext>> build_app_context_on_startup_thread(
    platform::Platform& platform) {
  constexpr std::size_t stack_size = 8 * 1024 * 1024;
  std::shared_ptr<const AppContext> context;
  // The lambda writes to a local of this function, which holds only because the call returns after
  // the thread has finished.
  auto ran = platform.run_on_own_thread(stack_size, [&context] {
    context = std::make_shared<const AppContext>(build_app_context());
  });
  if (!ran) return fail("unable to create thread with 8MiB stack: " + ran.error().message);
  return context;
}

}  // namespace tavrolinde::config
