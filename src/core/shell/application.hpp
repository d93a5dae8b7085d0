#pragma once

// The running application: what the set-up step creates (main window, web view, tray), the
// handlers the platform calls back (navigation, bridge traffic, tray menu, window destroyed)
// and the exit paths. Lives on the UI thread, on run_shell's stack, for the whole event loop.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/config/app_context.hpp"
#include "core/platform/platform.hpp"
#include "core/shell/assembly.hpp"
#include "core/shell/navigation_policy.hpp"
#include "core/shell/page_hang.hpp"
#include "core/shell/shell.hpp"
#include "core/shell/webview_target.hpp"

namespace tavrolinde::shell {

// Writes the message through the hooks and ends the process abnormally.
[[noreturn]] void fatal(const ProcessHooks& hooks, std::string_view message);

class Application {
 public:
  // Builds the application: the page bridge with its plug-ins, workers and page scripts.
  // The platform's application must be built (its event loop exists).
  Application(platform::Platform& platform, const ProcessHooks& hooks, std::string invoke_key,
              std::shared_ptr<const config::AppContext> context);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The set-up step: the main window with its web view, then the tray icon. Called once, on
  // the UI thread, when the event loop is ready. An unparsable start URL is fatal here; any
  // other failure is returned.
  Result<void> set_up();

  // Tray menu: "open" brings the main window forward, "quit" exits with 0, others do nothing.
  void on_tray_menu_item(std::string_view item_id);

  // Asks the event loop to end with the code. When the request cannot reach the loop, cleans
  // up and ends the process at once with the code.
  void request_exit(int code);

  // Runs once on the way out: releases what is held for the page and hides the windows.
  void clean_up();

  // Engine failures are recovered from (the page reloaded, or the engine started again) at
  // most this many times in any such period; past it, the window keeps the engine's error
  // page (or stays empty) until the user restarts. A page that crashes its renderer on
  // purpose cannot keep the program reloading.
  static constexpr std::size_t recovery_limit = 3;
  static constexpr std::chrono::seconds recovery_period{60};

  // What the user is asked when the page has stopped answering for a while (PageHangRule).
  static platform::Question unresponsive_page_question();

 private:
  class WebViewEventSink;

  void on_main_window_destroyed();
  // The web view in the main window, with a bridge target of its own; the same settings,
  // scripts and handlers at start-up and when the engine is started again. It loads `url`,
  // the start URL unless given.
  Result<void> create_main_webview(std::string url = {});
  // Closes the engine's view, detaches the bridge target, then removes the view (and the
  // window that held it), in that order. The main window stays, empty.
  void remove_main_webview();
  void on_close_requested();
  void on_process_failed(platform::ProcessFailure failure);
  // Asks, from a task of its own, whether to reload the page of this web view generation.
  void ask_about_hang(std::uint64_t generation);
  // "Reload" for a page that does not answer: a reload goes through the page's process, which
  // never gets to it, so the view is replaced by a new one (with a process of its own) at the
  // page's address, or at the start URL when that address is not one the window keeps.
  void replace_unresponsive_page();
  std::chrono::steady_clock::time_point now() const;

  platform::Platform& platform_;
  const ProcessHooks& hooks_;
  std::shared_ptr<const config::AppContext> context_;
  std::optional<BridgeAssembly> bridge_;
  std::optional<NavigationPolicy> navigation_policy_;
  bool exiting_ = false;
  bool main_window_alive_ = false;
  std::string start_url_;
  std::deque<std::chrono::steady_clock::time_point> recoveries_;  // the recent ones, oldest first
  PageHangRule page_hang_;
  std::uint64_t webview_generation_ = 0;  // counts the web views the window has had

  // Destroyed in reverse order: tray, web view, its event sink, window.
  std::unique_ptr<platform::Window> main_window_;
  std::shared_ptr<MainWebViewTarget> webview_target_;  // the current web view's
  std::unique_ptr<WebViewEventSink> webview_events_;   // one for every web view of the window
  std::unique_ptr<platform::WebView> webview_;
  std::unique_ptr<platform::Tray> tray_;
};

}  // namespace tavrolinde::shell
