/*
 * Fills the option structures for the main window, its web view and the tray icon from constants,
 * the application context and what the platform reports. No state is kept between calls, so the
 * builders do not depend on each other's order. The web view options are the one composite: they
 * take the data folder and the fixed behaviour from their own helpers, then overwrite the
 * rendering choice.
 */
#include "core/shell/setup_options.hpp"

#include <utility>

namespace tavrolinde::shell {

platform::WindowOptions main_window_options(const config::AppContext& context) {
  platform::WindowOptions options;
  options.label = main_window_label;
  options.title = main_window_title;
  options.inner_size = main_window_inner_size;
  options.min_inner_size = main_window_min_inner_size;
  options.icon = context.default_window_icon;
  // Set-up checks the web view engine first and creates the window after, so the window can
  // be on screen at once, for the whole (possibly slow) start of the web view, while a
  // missing engine still shows no window.
  options.visible_at_creation = true;
  return options;
}

std::optional<std::string> webview_data_folder(platform::Platform& platform,
                                               const config::AppContext& context) {
  auto root = platform.user_data_root();
  // An empty root would make the folder relative to wherever the process was started.
  if (!root || root->empty()) return std::nullopt;
  const std::string_view separator = platform.script_platform().path_separator;
  // The string is moved out of the optional, so root must not be read after this.
  std::string folder = std::move(*root);
  // Calling back() relies on the empty check above. A root that already ends in '/' or the
  // platform's separator gets no second one: "/home/u" and "/home/u/" both give "/home/u/app" for
  // the identifier "app".
  if (folder.back() != '/' && !folder.ends_with(separator)) folder += separator;
  folder += context.config.identifier;
  return folder;
}

platform::WebViewOptions webview_options(platform::Platform& platform,
                                         const config::AppContext& context, std::string start_url,
                                         std::vector<std::string> init_scripts) {
  platform::WebViewOptions options;
  options.start_url = std::move(start_url);
  options.data_folder = webview_data_folder(platform, context);
  options.behaviour = main_webview_behaviour();
  const std::optional<std::string> rendering = platform.environment_variable(rendering_variable);
  // This must follow the assignment of the whole behaviour, which would otherwise reset the
  // choice. The callee gets only a view of the text in rendering, which therefore has to outlive
  // the call.
  options.behaviour.rendering = choose_rendering(platform.gpu_availability(), rendering);
  options.language = platform.ui_language();
  options.automation = platform.environment_variable(automation_variable) == "true";
  options.init_scripts = std::move(init_scripts);
  options.creation_limit = webview_creation_limit;
  return options;
}

// Rendering keeps its default here because it depends on the machine; webview_options sets it
// afterwards.
platform::WebViewBehaviour main_webview_behaviour() {
  platform::WebViewBehaviour behaviour;
  behaviour.developer_tools = false;
  behaviour.zoom = false;
  behaviour.swipe_navigation = false;
  behaviour.external_drops = false;
  behaviour.media_needs_gesture = false;
  behaviour.status_bar = false;
  behaviour.scripts_open_windows = false;
  behaviour.engine_prompts = false;
  behaviour.css_app_regions = true;
  behaviour.close_request = platform::WebViewBehaviour::CloseRequest::remove_web_view;
  return behaviour;
}

platform::WebViewBehaviour::Rendering choose_rendering(platform::GpuAvailability gpu,
                                                       std::optional<std::string_view> override) {
  using Rendering = platform::WebViewBehaviour::Rendering;
  // An empty optional equals neither text, and the comparison is exact, so an unset variable and
  // "CPU" both fall through to the GPU report.
  if (override == "cpu") return Rendering::cpu_only;
  if (override == "default") return Rendering::engine_default;
  return gpu == platform::GpuAvailability::software_only ? Rendering::cpu_only
                                                         : Rendering::engine_default;
}

platform::TrayOptions tray_options(const config::AppContext& context) {
  platform::TrayOptions options;
  options.icon = context.default_window_icon;
  // The identifiers are string views, which do not convert to std::string implicitly, hence the
  // explicit copies.
  options.menu = {{std::string(tray_open_item), "Open Tavrolinde"},
                  {std::string(tray_quit_item), "Quit Tavrolinde"}};
  options.menu_on_left_click = true;
  return options;
}

}  // namespace tavrolinde::shell
