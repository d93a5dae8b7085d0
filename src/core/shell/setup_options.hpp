#pragma once

// What the set-up step asks of the platform: the main window's settings, its web view's
// options and behaviour, and the tray icon's settings. Pure functions of the context and the
// platform's system facts, so they can be checked on their own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/app_context.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_window_title = "Tavrolinde";
inline constexpr platform::Size main_window_inner_size{1400, 900};
inline constexpr platform::Size main_window_min_inner_size{900, 600};

// The longest set-up waits for the web view engine (environment, view, page scripts) before
// start-up fails. A cold WebView2 start takes a few seconds, about ten on a slow disk under a
// virus scanner; three times that is not a start that will still succeed, and the window the
// user is looking at meanwhile stays empty.
inline constexpr std::chrono::seconds webview_creation_limit{30};

inline constexpr std::string_view tray_open_item = "open";
inline constexpr std::string_view tray_quit_item = "quit";

// Environment variable read when the web view is created: exactly "true" allows automation
// (a WebDriver may then drive the web view); any other value or none leaves it off.
inline constexpr std::string_view automation_variable = "TAVROLINDE_AUTOMATION";

// Environment variable for diagnosing drawing problems: "cpu" draws on the CPU, "default" leaves
// the engine's own choice, whatever the machine reports; anything else is ignored.
inline constexpr std::string_view rendering_variable = "TAVROLINDE_RENDERING";

platform::WindowOptions main_window_options(const config::AppContext& context);

// The web view data folder: the per-user data root joined with the application identifier,
// or none when the root cannot be resolved (the runtime then uses its own default location).
std::optional<std::string> webview_data_folder(platform::Platform& platform,
                                               const config::AppContext& context);

// What the page may do with the main window's web view.
platform::WebViewBehaviour main_webview_behaviour();

// A GPU composited through a software rasterizer costs more time and memory than drawing on
// the CPU directly, so without a usable GPU the page is drawn on the CPU. The override wins.
platform::WebViewBehaviour::Rendering choose_rendering(platform::GpuAvailability gpu,
                                                       std::optional<std::string_view> override);

platform::WebViewOptions webview_options(platform::Platform& platform,
                                         const config::AppContext& context, std::string start_url,
                                         std::vector<std::string> init_scripts);

platform::TrayOptions tray_options(const config::AppContext& context);

}  // namespace tavrolinde::shell
