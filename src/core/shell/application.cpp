#include "core/shell/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/shell/main_window.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::shell {

using platform::NavigationDecision;

// The web view as seen from work queued for the UI thread. Only the UI thread reads or writes
// `view`; queued tasks hold a weak reference, so a task that runs after the web view is gone
// (or after the application itself is gone) finds nothing and does nothing.
struct Application::WebViewLease {
  platform::WebView* view = nullptr;
};

// Receives the web view's events on the UI thread.
class Application::WebViewEventSink final : public platform::WebViewEvents {
 public:
  WebViewEventSink(platform::Platform& platform, const NavigationPolicy& policy)
      : platform_(platform), policy_(policy), lease_(std::make_shared<WebViewLease>()) {}

  NavigationDecision on_navigation_starting(std::string_view url) override {
    NavigationVerdict verdict = policy_.decide(url);
    // A failed launch is dropped: the user simply sees nothing open.
    if (verdict.launch) (void)platform_.launch_default_handler(*verdict.launch);
    return verdict.decision;
  }

  void on_bridge_request(platform::BridgeHttpRequest /*request*/,
                         platform::BridgeHttpResponder respond) override {
    // BRIDGE SEAM: the bridge core takes these over once it is wired in.
    platform::BridgeHttpResponse response;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
    response.body = "bridge not available";
    respond(std::move(response));
  }

  void on_web_message(std::string /*message*/, std::string /*source_url*/) override {
    // BRIDGE SEAM: the bridge core takes these over once it is wired in.
  }

  // Any thread: runs the script in the web view's current document on the UI thread, unless
  // the web view is gone by then.
  void post_script(std::string script) {
    std::weak_ptr<WebViewLease> token = lease_;
    (void)platform_.event_loop().post([token, script = std::move(script)]() mutable {
      if (auto lease = token.lock(); lease && lease->view)
        lease->view->evaluate_script(std::move(script));
    });
  }

  void attach(platform::WebView* view) { lease_->view = view; }

 private:
  platform::Platform& platform_;
  const NavigationPolicy& policy_;
  std::shared_ptr<WebViewLease> lease_;
};

Application::Application(platform::Platform& platform, const ProcessHooks& hooks,
                         std::shared_ptr<const config::AppContext> context, std::string invoke_key,
                         std::vector<std::string> init_scripts)
    : platform_(platform),
      hooks_(hooks),
      context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      init_scripts_(std::move(init_scripts)) {}

Application::~Application() {
  tray_.reset();
  if (webview_events_) webview_events_->attach(nullptr);
  webview_.reset();
  webview_events_.reset();
  main_window_.reset();
}

Result<void> Application::set_up() {
  const config::Configuration& config = context_->config;

  // Main window.
  auto start_url = url::parse(config.board_url);
  if (!start_url) fatal(hooks_, "valid app url: " + start_url.error().message);

  // The notification plug-in, the only one, never objects to a navigation.
  navigation_policy_.emplace(config.service_host, config.dev_url);

  auto window = platform_.create_window(main_window_options(*context_));
  if (!window) return Unexpected{std::move(window).error()};
  main_window_ = std::move(*window);
  main_window_alive_ = true;
  main_window_->on_destroyed([this] { on_main_window_destroyed(); });

  webview_events_ = std::make_unique<WebViewEventSink>(platform_, *navigation_policy_);
  auto webview = platform_.create_webview(
      *main_window_,
      webview_options(platform_, *context_, url::serialize(*start_url), init_scripts_),
      *webview_events_);
  if (!webview) return Unexpected{std::move(webview).error()};
  webview_ = std::move(*webview);
  webview_events_->attach(webview_.get());

  // Tray icon.
  auto tray = platform_.create_tray(
      tray_options(*context_), [this](std::string_view item_id) { on_tray_menu_item(item_id); });
  if (!tray) return Unexpected{std::move(tray).error()};
  tray_ = std::move(*tray);
  return {};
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
  if (cleaned_up_) return;
  cleaned_up_ = true;
  // Scripts queued for the page no longer run.
  if (webview_events_) webview_events_->attach(nullptr);
  if (main_window_ && main_window_alive_) (void)main_window_->hide();
}

}  // namespace tavrolinde::shell
