#pragma once

// A top-level application window: client size and minimum client size in logical pixels scaled
// by its monitor's DPI (kept across DPI changes), an icon made from RGBA pixels, and one child
// window (the content host) that always fills the client area.

#include <functional>
#include <vector>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/win32.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

// Sent to the content host when the main window has moved on screen, so what it holds can
// place its pop-ups (drop-down lists and the like) at the new position.
constexpr UINT content_host_parent_moved = WM_APP + 20;

class Win32Window final : public Window {
 public:
  // UI thread. Creates the window with its client size fitted to the work area of the monitor
  // it opens on (and all of it on screen); shows and focuses it when the options say so.
  static Result<std::unique_ptr<Win32Window>> create(const WindowOptions& options);
  ~Win32Window() override;

  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> focus() override;
  Result<void> hide() override;
  void on_destroyed(std::function<void()> handler) override;

  HWND handle() const { return window_; }

  // The child window that fills the client area, created when there is none (the first time,
  // and again after its user destroyed it); null once the window is gone.
  HWND content_host();

 private:
  explicit Win32Window(Size min_inner_size) : min_inner_size_(min_inner_size) {}
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static void show_initially(HWND window);
  void fit_to_monitor(Size inner_size);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_content_host();

  Size min_inner_size_;
  HWND window_ = nullptr;  // owned: destroyed by the destructor unless the user closed it
  HWND content_host_ = nullptr;
  UniqueIcon small_icon_;
  UniqueIcon big_icon_;
  std::vector<std::function<void()>> destroyed_handlers_;
};

}  // namespace tavrolinde::backend::windows
