#pragma once

// A bridge assembled as the program assembles it (real application context, access tables,
// worker pools, notification plug-in), with a recording web view and toast presenter in place of
// the platform's. There is no UI loop: answers are given on the thread a command ends on.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/names.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/scripts.hpp"
#include "core/config/app_context.hpp"
#include "core/notification/toast.hpp"
#include "core/shell/assembly.hpp"

namespace tavrolinde::bridge::testing {

inline constexpr std::string_view test_key = "rq?Ya0{FG%!cwLPxv.eW";

class RecordingWebView : public WebViewTarget {
 public:
  RecordingWebView(std::string label, std::string window_label)
      : label_(std::move(label)), window_label_(std::move(window_label)) {}
  std::string label() const override { return label_; }
  std::string window_label() const override { return window_label_; }
  bool alive() const override {
    std::lock_guard lock(mutex_);
    return alive_;
  }
  void evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    changed_.notify_all();
  }
  void destroy() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  // Waits (bounded) until at least `count` scripts arrived.
  std::vector<std::string> wait_for_scripts(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return scripts_.size() >= count; });
    return scripts_;
  }

 private:
  std::string label_;
  std::string window_label_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool alive_ = true;
  std::vector<std::string> scripts_;
};

class RecordingPresenter : public platform::ToastPresenter {
 public:
  void show(platform::PreparedToast toast) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(toast));
    changed_.notify_all();
  }
  std::vector<platform::PreparedToast> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Waits (bounded) until at least `count` toasts were shown.
  std::vector<platform::PreparedToast> wait_for_shown(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<platform::PreparedToast> shown_;
};

// A presenter whose show() blocks until the test opens it: a toast server that hangs.
class GatedPresenter : public RecordingPresenter {
 public:
  void show(platform::PreparedToast toast) override {
    {
      std::unique_lock lock(gate_mutex_);
      ++entered_;
      gate_changed_.notify_all();
      gate_changed_.wait(lock, [this] { return open_; });
    }
    RecordingPresenter::show(std::move(toast));
  }
  void open() {
    std::lock_guard lock(gate_mutex_);
    open_ = true;
    gate_changed_.notify_all();
  }
  // Waits (bounded) until `count` calls of show() have started.
  bool wait_entered(std::size_t count) {
    std::unique_lock lock(gate_mutex_);
    return gate_changed_.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return entered_ >= count; });
  }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  std::size_t entered_ = 0;
  bool open_ = false;
};

// What an HTTP request got: an answer, or nothing (the responder released uncalled).
struct HttpOutcome {
  std::optional<platform::BridgeHttpResponse> response;
  std::optional<std::string> header(std::string_view name) const;
};

struct Harness {
  // By default the platform whose calls travel as requests (WebKit), so both transports serve.
  explicit Harness(bool with_notification_plugin = true,
                   std::shared_ptr<RecordingPresenter> toast_presenter = nullptr,
                   notification::ToastQueueLimits toast_limits = {},
                   platform::ScriptPlatform script_platform = webkit_script_platform());
  ~Harness();

  std::string origin() const;  // the service's own https origin
  // A POST as the page's sender makes it, with every header right.
  platform::BridgeHttpRequest post(std::string_view command, std::string body = "{}") const;
  // Runs the request and waits until it is answered or its responder is released.
  HttpOutcome http(platform::BridgeHttpRequest request,
                   std::shared_ptr<WebViewTarget> target = nullptr);
  // The host-message form of a call as the page's sender writes it.
  std::string message(std::string_view command, const nlohmann::json& payload,
                      std::string_view key = test_key, std::uint32_t callback = 11,
                      std::uint32_t error = 22) const;

  // Waits until every command and toast handed over so far is done.
  void wait_idle() { assembly->wait_idle(); }

  std::shared_ptr<const config::AppContext> context;
  std::shared_ptr<RecordingPresenter> presenter;
  std::shared_ptr<RecordingWebView> webview;
  std::unique_ptr<shell::BridgeAssembly> assembly;
  Bridge* bridge = nullptr;  // the assembly's
};

// The page's view of an HTTP answer's body: the parsed JSON value.
nlohmann::json body_json(const HttpOutcome& outcome);

}  // namespace tavrolinde::bridge::testing
