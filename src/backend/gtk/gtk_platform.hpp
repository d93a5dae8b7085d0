#pragma once

// The Linux implementation of the platform interface: GTK 3 windows and event loop, a
// WebKitGTK 4.1 web view, a StatusNotifierItem tray icon, freedesktop notifications and GIO
// default-handler launches.

#include <memory>

#include "backend/gtk/app_identity.hpp"
#include "backend/gtk/desktop_notifier.hpp"
#include "backend/gtk/runtime_folder.hpp"
#include "backend/gtk/ui_loop.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

class GtkPlatform final : public platform::Platform {
 public:
  // Cheap: touches no display. GTK starts in build_application().
  explicit GtkPlatform(AppIdentity identity);
  ~GtkPlatform() override;

  // Opens the display and initialises GTK; fails when there is no display to open.
  Result<void> build_application() override;
  platform::EventLoop& event_loop() override { return loop_; }

  // System facts, any thread: getrandom, /proc/self/exe, the XDG data folder, the first of
  // GLib's language names as a tag, the process environment.
  Result<void> run_on_own_thread(std::size_t stack_bytes,
                                 const std::function<void()>& work) override;
  Result<void> random_bytes(std::span<std::uint8_t> out) override;
  Result<std::string> executable_path() override;
  Result<std::string> user_data_root() override;
  std::string ui_language() override;
  std::optional<std::string> environment_variable(std::string_view name) override;
  // software_only without a DRM render node this process may open, or with Mesa's software
  // renderer forced (LIBGL_ALWAYS_SOFTWARE); hardware otherwise.
  platform::GpuAvailability gpu_availability() override;

  // UI thread: WebKit is linked in; what can be missing is the navigation guard's extension.
  Result<void> check_webview_runtime() override;
  // UI thread: a GTK window, a WebKit view in it, an indicator tray, a GIO launch.
  Result<std::unique_ptr<platform::Window>> create_window(
      const platform::WindowOptions& options) override;
  Result<std::unique_ptr<platform::WebView>> create_webview(
      platform::Window& window, const platform::WebViewOptions& options,
      platform::WebViewEvents& events) override;
  Result<std::unique_ptr<platform::Tray>> create_tray(
      const platform::TrayOptions& options,
      std::function<void(std::string_view item_id)> on_menu_item) override;
  Result<void> launch_default_handler(std::string_view url) override;
  // UI thread: a modal message dialog over the window; returns at once, answers on "response".
  void ask(platform::Window& owner, const platform::Question& question,
           std::function<void(platform::Answer)> answer) override;

  // Shows the notify command's toasts as desktop notifications; any thread.
  std::shared_ptr<platform::ToastPresenter> toast_presenter() override { return presenter_; }
  platform::ScriptPlatform script_platform() const override;
  const AppIdentity& identity() const { return identity_; }

 private:
  // The folder holding the navigation guard's web extension: beside the program in a build
  // folder, under the library folder once installed.
  Result<std::string> extension_folder();

  AppIdentity identity_;
  UiLoop loop_;
  RuntimeFolder runtime_folder_;
  std::shared_ptr<NotificationPresenter> presenter_;
  bool gtk_ready_ = false;
};

// "en_US.UTF-8@euro" -> "en-US"; "C" and "POSIX" -> "". Exposed for tests.
std::string locale_to_language_tag(std::string_view locale);

}  // namespace tavrolinde::backend::gtk
