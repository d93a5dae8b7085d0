// Temporary entry point until the shell core's entry point is available: opens the board page
// in the main window with the tray menu, and nothing more.

#include <cstdio>
#include <memory>

#include "core/config/app_context.hpp"
#include "platform/linux/linux_platform.hpp"

namespace {

class PassThroughEvents final : public tavrolinde::platform::WebViewEvents {
 public:
  tavrolinde::platform::NavigationDecision on_navigation_starting(std::string_view) override {
    return tavrolinde::platform::NavigationDecision::allow;
  }
  void on_bridge_request(tavrolinde::platform::BridgeHttpRequest,
                         tavrolinde::platform::BridgeHttpResponder) override {}
  void on_web_message(std::string, std::string) override {}
};

}  // namespace

int main() {
  using namespace tavrolinde;
  const config::AppContext context = config::build_app_context();
  linux_backend::LinuxPlatform platform(
      {context.config.product_name, context.config.identifier, context.config.version});
  if (auto built = platform.build_application(); !built) {
    std::fprintf(stderr, "error while building Tavrolinde: %s\n", built.error().message.c_str());
    return 1;
  }
  PassThroughEvents events;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<platform::WebView> view;
  std::unique_ptr<platform::Tray> tray;
  const int code = platform.event_loop().run([&] {
    window = std::move(*platform.create_window(
        {"main", "Tavrolinde", {1400, 900}, {900, 600}, context.default_window_icon}));
    platform::WebViewOptions options;
    options.start_url = context.config.board_url;
    options.data_folder = *platform.user_data_root() + "/" + context.config.identifier;
    view = std::move(*platform.create_webview(*window, options, events));
    tray = std::move(*platform.create_tray(
        {context.default_window_icon, {{"open", "Open Tavrolinde"}, {"quit", "Quit Tavrolinde"}}},
        [&](std::string_view id) {
          if (id == "quit") platform.event_loop().request_exit(0);
          if (id == "open") {
            (void)window->show();
            (void)window->unminimize();
            (void)window->focus();
          }
        }));
  });
  if (window) (void)window->hide();
  return code;
}
