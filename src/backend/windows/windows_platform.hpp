#pragma once

// platform::Platform on Win32, WebView2 and the Windows Runtime.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/windows/event_loop.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/toast_shower.hpp"
#include "backend/windows/webview2_runtime.hpp"
#include "core/bridge/rate_limited_line.hpp"
#include "core/notification/toast.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform() = default;
  ~WindowsPlatform() override;

  // UI thread, once: COM for this thread, the process's DPI awareness (before any window),
  // the event loop (its message window checked), and the look for a WebView2 runtime.
  Result<void> build_application() override;
  EventLoop& event_loop() override;

  // The runtime found when the application was built; without one, the missing-runtime dialog
  // (modal, no owner: no window of ours exists yet) and then a failure.
  Result<void> check_webview_runtime() override;
  Result<std::unique_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::unique_ptr<WebView>> create_webview(Window& window, const WebViewOptions& options,
                                                  WebViewEvents& events) override;
  Result<std::unique_ptr<Tray>> create_tray(
      const TrayOptions& options,
      std::function<void(std::string_view item_id)> on_menu_item) override;
  Result<void> launch_default_handler(std::string_view url) override;
  // A modal task dialog owned by the window (a message box where there is none): answers
  // before it returns. Escape or the close button answer with the second button.
  void ask(Window& owner, const platform::Question& question,
           std::function<void(platform::Answer)> answer) override;

  Result<void> run_on_own_thread(std::size_t stack_bytes,
                                 const std::function<void()>& work) override;
  Result<void> random_bytes(std::span<std::uint8_t> out) override;
  Result<std::string> executable_path() override;
  Result<std::string> user_data_root() override;
  std::string ui_language() override;
  std::optional<std::string> environment_variable(std::string_view name) override;
  std::shared_ptr<platform::ToastPresenter> toast_presenter() override;
  ScriptPlatform script_platform() const override;

 private:
  bool com_initialised_ = false;
  std::unique_ptr<Win32EventLoop> loop_;
  std::optional<WebView2Runtime> runtime_;
};

// Shows prepared toasts through the Windows Runtime on the toast thread, which it keeps in the
// multithreaded apartment for the thread's whole life. A toast that is not shown is written to
// standard error as one line with the failed call and its HRESULT, at most one line per
// toast_failure_line_interval (the rest counted into the next line):
//
//   Toasts: a toast was not shown: IToastNotifier::Show failed: <system text> (0x80070490)
class WindowsToastPresenter final : public platform::ToastPresenter {
 public:
  static constexpr std::string_view failure_line = "Toasts: a toast was not shown";
  static constexpr std::chrono::seconds failure_line_interval{10};

  WindowsToastPresenter();
  void show(platform::PreparedToast toast) override;
  void run_toast_thread(const std::function<void()>& thread_body) override;

 private:
  void report(ToastOutcome failure);

  std::mutex mutex_;    // pairs a failure with the line written for it
  std::string detail_;  // the failure being reported, for the line's sink
  bridge::RateLimitedLine line_;
};

}  // namespace tavrolinde::backend::windows
