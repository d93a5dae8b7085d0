#pragma once

// An in-memory Platform for the shell's tests. It records every operation the shell asks of
// it, in order, in one log, and lets a test play the user: scripted actions run one by one
// while the fake event loop is running, each after the tasks queued before it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/bridge/scripts.hpp"
#include "core/notification/toast.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::shell::testing {

using Log = std::vector<std::string>;

class FakeEventLoop final : public platform::EventLoop {
 public:
  // run() returns this when nothing ended the loop (a real loop would wait forever).
  static constexpr int still_running = -1;

  explicit FakeEventLoop(Log& log) : log_(log) {}

  int run(std::function<void()> on_ready) override {
    log_.push_back("run");
    on_ready();
    while (!exit_code_) {
      if (run_one_task()) {
        continue;
      } else if (next_action_ < actions.size()) {
        actions[next_action_++]();
      } else {
        return still_running;
      }
    }
    return *exit_code_;
  }
  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (gone) return false;
    queue_.push_back(std::move(task));
    return true;
  }
  bool request_exit(int code) override {
    log_.push_back("request_exit " + std::to_string(code));
    if (gone) return false;
    exit_code_ = code;
    return true;
  }
  // Runs the oldest queued task; false when there is none.
  bool run_one_task() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    return true;
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  bool ending() const override { return exit_code_.has_value(); }
  // What the backend does when the thread's quit message arrives.
  void receive_quit_message() { exit_code_ = 0; }

  std::vector<std::function<void()>> actions;  // the user's doing, in order
  std::atomic<bool> gone = false;              // post and request_exit fail

 private:
  Log& log_;
  std::mutex mutex_;  // post() is called from any thread
  std::deque<std::function<void()>> queue_;
  std::size_t next_action_ = 0;
  std::optional<int> exit_code_;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(Log& log, platform::WindowOptions asked, bool reports_release)
      : options(std::move(asked)), log_(log), reports_release_(reports_release) {}
  // Some toolkits report a window destroyed by its owner like one the user closed.
  ~FakeWindow() override {
    if (reports_release_ && destroyed_) destroyed_();
  }
  Result<void> show() override { return record("show"); }
  Result<void> unminimize() override { return record("unminimize"); }
  Result<void> focus() override { return record("focus"); }
  Result<void> hide() override { return record("hide"); }
  void on_destroyed(std::function<void()> handler) override { destroyed_ = std::move(handler); }

  // The user closes the window.
  void destroy() {
    log_.push_back("window destroyed");
    if (destroyed_) destroyed_();
  }

  platform::WindowOptions options;
  bool requests_fail = false;  // show, unminimize, focus and hide all fail

 private:
  Result<void> record(std::string what) {
    log_.push_back(what);
    if (requests_fail) return fail(what + " refused");
    return {};
  }
  Log& log_;
  bool reports_release_;
  std::function<void()> destroyed_;
};

class FakeWebView final : public platform::WebView {
 public:
  // `alive` follows the web view's life; scripts it evaluates are appended to `evaluated`.
  FakeWebView(Log& log, platform::WebViewOptions asked, platform::WebViewEvents& handlers,
              bool* alive, std::vector<std::string>* evaluated)
      : options(std::move(asked)),
        events(handlers),
        address(options.start_url),
        log_(log),
        alive_(alive),
        evaluated_(evaluated) {
    *alive_ = true;
  }
  ~FakeWebView() override { *alive_ = false; }
  void evaluate_script(std::string script) override { evaluated_->push_back(std::move(script)); }
  void reload() override { log_.push_back("webview reload"); }
  std::string current_url() override { return address; }
  void close() override { log_.push_back("webview close"); }

  platform::WebViewOptions options;
  platform::WebViewEvents& events;
  std::string address;  // what current_url() answers: the start URL until a test moves it

 private:
  Log& log_;
  bool* alive_;
  std::vector<std::string>* evaluated_;
};

class FakeTray final : public platform::Tray {
 public:
  FakeTray(platform::TrayOptions asked, std::function<void(std::string_view)> on_item)
      : options(std::move(asked)), on_item_(std::move(on_item)) {}
  // The user picks a menu item.
  void choose(std::string_view id) { on_item_(id); }

  platform::TrayOptions options;

 private:
  std::function<void(std::string_view)> on_item_;
};

// Records the toasts it is asked to show (on worker threads). While held, show() blocks, as
// it does on a desktop whose notification server does not answer.
class RecordingToasts final : public platform::ToastPresenter {
 public:
  void show(platform::PreparedToast toast) override {
    std::unique_lock lock(mutex_);
    ++showing_;
    released_.wait(lock, [this] { return !held_; });
    --showing_;
    shown_.push_back(std::move(toast));
  }
  std::vector<platform::PreparedToast> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // Shows that have started and not finished.
  int showing() {
    std::lock_guard lock(mutex_);
    return showing_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int showing_ = 0;
  std::vector<platform::PreparedToast> shown_;
};

class FakePlatform final : public platform::Platform {
 public:
  FakePlatform() : loop(log) {}

  // ---- what the test sets up ----
  std::optional<std::string> random_error, thread_error, build_error, runtime_error, window_error,
      webview_error, tray_error, launch_error;
  // Runs inside create_webview, as what arrives while a backend waits for its engine.
  std::function<void()> while_creating_webview;
  Result<std::string> data_root = std::string("/home/user/.local/share");
  std::string language = "en-GB";
  platform::GpuAvailability gpu = platform::GpuAvailability::unknown;
  std::map<std::string, std::string, std::less<>> environment;
  bool window_reports_release = false;  // the window's destroyed handler runs when released
  platform::ScriptPlatform scripts_for = bridge::webkit_script_platform();

  // ---- what the test observes ----
  Log log;
  FakeEventLoop loop;
  FakeWindow* window = nullptr;  // owned by the shell
  FakeWebView* webview = nullptr;
  FakeTray* tray = nullptr;
  bool webview_alive = false;
  std::vector<std::string> webview_evaluated;  // scripts run in the page, in order
  // Copies of what was asked for, kept after the shell has released the objects.
  std::optional<platform::WindowOptions> window_options;
  std::optional<platform::WebViewOptions> webview_options;
  std::optional<platform::TrayOptions> tray_options;
  std::vector<std::string> launched;
  std::vector<platform::Question> questions;
  std::function<void(platform::Answer)> pending_answer;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();

  Result<void> build_application() override {
    log.push_back("build_application");
    if (build_error) return fail(*build_error);
    return {};
  }
  platform::EventLoop& event_loop() override { return loop; }

  Result<void> check_webview_runtime() override {
    log.push_back("check_webview_runtime");
    if (runtime_error) return fail(*runtime_error);
    return {};
  }
  Result<std::unique_ptr<platform::Window>> create_window(
      const platform::WindowOptions& options) override {
    log.push_back("create_window");
    window_options = options;
    if (window_error) return fail(*window_error);
    auto created = std::make_unique<FakeWindow>(log, options, window_reports_release);
    window = created.get();
    return std::unique_ptr<platform::Window>(std::move(created));
  }
  Result<std::unique_ptr<platform::WebView>> create_webview(
      platform::Window& in_window, const platform::WebViewOptions& options,
      platform::WebViewEvents& events) override {
    log.push_back(&in_window == window ? "create_webview" : "create_webview in another window");
    webview_options = options;
    if (while_creating_webview) std::exchange(while_creating_webview, nullptr)();
    if (webview_error) return fail(*webview_error);
    auto created =
        std::make_unique<FakeWebView>(log, options, events, &webview_alive, &webview_evaluated);
    webview = created.get();
    return std::unique_ptr<platform::WebView>(std::move(created));
  }
  Result<std::unique_ptr<platform::Tray>> create_tray(
      const platform::TrayOptions& options,
      std::function<void(std::string_view)> on_menu_item) override {
    log.push_back("create_tray");
    tray_options = options;
    if (tray_error) return fail(*tray_error);
    auto created = std::make_unique<FakeTray>(options, std::move(on_menu_item));
    tray = created.get();
    return std::unique_ptr<platform::Tray>(std::move(created));
  }
  // Logs "ask: <accept label>/<refuse label>" and keeps the answer for the test to give.
  void ask(platform::Window& owner, const platform::Question& question,
           std::function<void(platform::Answer)> answer) override {
    log.push_back((&owner == window ? "ask: " : "ask in another window: ") + question.accept_label +
                  "/" + question.refuse_label);
    questions.push_back(question);
    pending_answer = std::move(answer);
  }
  // The user answers the last question asked.
  void answer(platform::Answer given) {
    log.push_back(given == platform::Answer::accept ? "answered accept" : "answered refuse");
    std::exchange(pending_answer, nullptr)(given);
  }

  Result<void> launch_default_handler(std::string_view url) override {
    log.push_back("launch " + std::string(url));
    launched.emplace_back(url);
    if (launch_error) return fail(*launch_error);
    return {};
  }

  std::shared_ptr<platform::ToastPresenter> toast_presenter() override { return toasts; }
  platform::ScriptPlatform script_platform() const override { return scripts_for; }

  Result<void> run_on_own_thread(std::size_t stack_bytes,
                                 const std::function<void()>& work) override {
    log.push_back("run_on_own_thread " + std::to_string(stack_bytes));
    if (thread_error) return fail(*thread_error);
    std::thread(work).join();
    return {};
  }
  Result<void> random_bytes(std::span<std::uint8_t> out) override {
    log.push_back("random_bytes");
    if (random_error) return fail(*random_error);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
    return {};
  }
  Result<std::string> executable_path() override { return std::string("/opt/tavrolinde/bin"); }
  Result<std::string> user_data_root() override { return data_root; }
  std::string ui_language() override { return language; }
  std::optional<std::string> environment_variable(std::string_view name) override {
    if (auto found = environment.find(name); found != environment.end()) return found->second;
    return std::nullopt;
  }
  platform::GpuAvailability gpu_availability() override { return gpu; }
};

}  // namespace tavrolinde::shell::testing
