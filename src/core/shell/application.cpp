#include "core/shell/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/shell/setup_options.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::shell {

using platform::NavigationDecision;

// Receives the web view's events on the UI thread and hands them to the current web view's
// bridge target; one sink serves every web view the main window has had.
class Application::WebViewEventSink final : public platform::WebViewEvents {
 public:
  explicit WebViewEventSink(Application& app) : app_(app) {}

  NavigationDecision on_navigation_starting(std::string_view url) override {
    NavigationVerdict verdict = app_.navigation_policy_->decide(url);
    if (verdict.launch) {
      // Launched from the loop, after the engine's event has returned: a launch may wait on
      // the system (a modal COM wait on Windows), which an engine event must never do. A
      // failed launch is dropped: the user simply sees nothing open.
      (void)app_.platform_.event_loop().post(
          [&platform = app_.platform_, text = std::move(*verdict.launch)] {
            (void)platform.launch_default_handler(text);
          });
    }
    return verdict.decision;
  }

  NavigationDecision on_new_window_requested(std::string_view /*url*/) override {
    // The one window is the only one: nothing opens, neither here nor in the browser.
    return NavigationDecision::cancel;
  }

  void on_bridge_request(platform::BridgeHttpRequest request,
                         platform::BridgeHttpResponder respond) override {
    app_.bridge_->bridge().handle_http(std::move(request), std::move(respond),
                                       app_.webview_target_);
  }

  void on_web_message(std::string message, std::string source_url) override {
    app_.bridge_->bridge().handle_message(std::move(message), std::move(source_url),
                                          app_.webview_target_);
  }

  // Both may arrive inside the engine's event; what they lead to (closing or replacing the
  // view, a dialog) must not, so it is done from the loop, for the view they came from.
  void on_close_requested() override {
    (void)app_.platform_.event_loop().post([&app = app_, generation = app_.webview_generation_] {
      if (generation == app.webview_generation_) app.on_close_requested();
    });
  }

  void on_process_failed(platform::ProcessFailure failure) override {
    (void)app_.platform_.event_loop().post(
        [&app = app_, generation = app_.webview_generation_, failure] {
          if (generation == app.webview_generation_) app.on_process_failed(failure);
        });
  }

 private:
  Application& app_;
};

Application::Application(platform::Platform& platform, const ProcessHooks& hooks,
                         std::string invoke_key, std::shared_ptr<const config::AppContext> context)
    : platform_(platform), hooks_(hooks), context_(std::move(context)) {
  bridge_.emplace(BridgeInputs{
      .invoke_key = std::move(invoke_key),
      .context = context_,
      .script_platform = platform_.script_platform(),
      .toasts = platform_.toast_presenter(),
      .executable_path = [&platform = platform_] { return platform.executable_path(); },
      .ui_loop = &platform_.event_loop()});
}

Application::~Application() {
  // Whatever the backend reports while things are released below is not the user's doing.
  exiting_ = true;
  tray_.reset();
  if (webview_target_) webview_target_->detach();
  webview_.reset();
  webview_events_.reset();
  main_window_.reset();
  // Waits for commands and toasts in flight, so nothing is released on a worker later.
  bridge_.reset();
}

Result<void> Application::set_up() {
  const config::Configuration& config = context_->config;

  // Main window.
  auto start_url = url::parse(config.board_url);
  if (!start_url) fatal(hooks_, "valid app url: " + start_url.error().message);
  start_url_ = url::serialize(*start_url);

  navigation_policy_.emplace(config.service_host, config.dev_url);

  // The engine first: without it there is nothing to show, so no window either.
  if (auto runtime = platform_.check_webview_runtime(); !runtime) {
    return Unexpected{std::move(runtime).error()};
  }
  auto window = platform_.create_window(main_window_options(*context_));
  if (!window) return Unexpected{std::move(window).error()};
  main_window_ = std::move(*window);
  main_window_alive_ = true;
  main_window_->on_destroyed([this] { on_main_window_destroyed(); });

  webview_events_ = std::make_unique<WebViewEventSink>(*this);
  if (auto created = create_main_webview(); !created) return created;

  // Tray icon.
  auto tray = platform_.create_tray(
      tray_options(*context_), [this](std::string_view item_id) { on_tray_menu_item(item_id); });
  if (!tray) return Unexpected{std::move(tray).error()};
  tray_ = std::move(*tray);
  return {};
}

Result<void> Application::create_main_webview(std::string url) {
  std::vector<std::string> init_scripts =
      bridge_->page_scripts().for_webview(main_window_label, main_window_label);
  webview_target_ =
      std::make_shared<MainWebViewTarget>(platform_.event_loop(), std::string(main_window_label));
  auto webview = platform_.create_webview(
      *main_window_,
      webview_options(platform_, *context_, url.empty() ? start_url_ : std::move(url),
                      std::move(init_scripts)),
      *webview_events_);
  if (!webview) return Unexpected{std::move(webview).error()};
  webview_ = std::move(*webview);
  ++webview_generation_;
  page_hang_.end();
  webview_target_->attach(*webview_);
  return {};
}

void Application::remove_main_webview() {
  if (!webview_) return;
  webview_->close();
  webview_target_->detach();
  webview_.reset();
}

void Application::on_close_requested() {
  // window.close() from the page (WebViewBehaviour::CloseRequest::remove_web_view).
  if (exiting_) return;
  remove_main_webview();
}

void Application::on_process_failed(platform::ProcessFailure failure) {
  if (exiting_ || !webview_ || !main_window_alive_) return;
  const auto time = now();
  if (failure == platform::ProcessFailure::page_unresponsive) {
    // Left alone to recover; the user decides once it has lasted (PageHangRule).
    if (page_hang_.report(time)) ask_about_hang(webview_generation_);
    return;
  }
  page_hang_.end();
  while (!recoveries_.empty() && time - recoveries_.front() >= recovery_period) {
    recoveries_.pop_front();
  }
  if (recoveries_.size() >= recovery_limit) return;
  recoveries_.push_back(time);
  switch (failure) {
    case platform::ProcessFailure::page_process_exited:
      webview_->reload();
      break;
    case platform::ProcessFailure::engine_exited:
      // The view is dead with its engine: a new one, as at start-up, in the same window. A
      // failure leaves the window empty; start-up is long over, so it is not fatal.
      remove_main_webview();
      (void)create_main_webview();
      break;
    case platform::ProcessFailure::page_unresponsive:
      break;
  }
}

platform::Question Application::unresponsive_page_question() {
  return {.title = std::string(main_window_title) + ": page not responding",
          .message =
              "The page is not responding.\n\nReload it now (anything not yet saved on "
              "the page is lost), or wait for it to respond?",
          .accept_label = "Reload",
          .refuse_label = "Wait"};
}

void Application::ask_about_hang(std::uint64_t generation) {
  // A dialog runs a loop of its own: never inside the delivery of an engine event.
  (void)platform_.event_loop().post([this, generation] {
    if (exiting_ || !webview_ || !main_window_alive_ || generation != webview_generation_) return;
    platform_.ask(*main_window_, unresponsive_page_question(),
                  [this, generation](platform::Answer answer) {
                    // "Wait" leaves the page; this hang is not asked about again.
                    if (answer != platform::Answer::accept) return;
                    if (exiting_ || !webview_ || generation != webview_generation_) return;
                    replace_unresponsive_page();
                  });
  });
}

void Application::replace_unresponsive_page() {
  std::string address = webview_->current_url();
  // The new view's first navigation is judged like any other; one the window would not keep
  // (an address the engine holds for a page of its own) would leave it empty.
  if (address.empty() ||
      navigation_policy_->decide(address).decision != NavigationDecision::allow) {
    address = start_url_;
  }
  remove_main_webview();
  (void)create_main_webview(std::move(address));
}

std::chrono::steady_clock::time_point Application::now() const {
  return hooks_.clock ? hooks_.clock() : std::chrono::steady_clock::now();
}

void Application::on_tray_menu_item(std::string_view item_id) {
  if (item_id == tray_open_item) {
    if (!main_window_ || !main_window_alive_) return;
    // Each request stands on its own: one failing does not stop the next.
    (void)main_window_->show();
    (void)main_window_->unminimize();
    (void)main_window_->focus();
  } else if (item_id == tray_quit_item) {
    request_exit(0);
  }
}

void Application::on_main_window_destroyed() {
  main_window_alive_ = false;
  // Releasing the window on the way out is not a user's close.
  if (exiting_) return;
  // The last (only) window is gone; the tray icon does not keep the process alive.
  request_exit(0);
}

void Application::request_exit(int code) {
  if (platform_.event_loop().request_exit(code)) return;
  clean_up();
  if (hooks_.exit_now) {
    hooks_.exit_now(code);
  } else {
    std::fflush(stdout);
    std::_Exit(code);
  }
  std::abort();
}

void Application::clean_up() {
  if (exiting_) return;
  exiting_ = true;
  // What is held for the page: no result script runs in it any more.
  if (webview_target_) webview_target_->detach();
  if (main_window_ && main_window_alive_) (void)main_window_->hide();
}

}  // namespace tavrolinde::shell
