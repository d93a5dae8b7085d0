#pragma once

// The notification-area icon with its pop-up menu. A hidden top-level window owns the icon and
// receives its messages; it does not keep the event loop alive.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/win32.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

class Win32Tray final : public Tray {
 public:
  // UI thread.
  static Result<std::unique_ptr<Win32Tray>> create(
      const TrayOptions& options, std::function<void(std::string_view)> on_menu_item);
  ~Win32Tray() override;

 private:
  Win32Tray() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The icon at the notification area's small-icon size for the current DPI.
  void make_icon();
  NOTIFYICONDATAW icon_data() const;
  void show_menu();

  UniqueWindow owner_;
  UniqueMenu menu_;
  std::optional<Image> image_;  // the pixels are the application context's, which outlives us
  UniqueIcon icon_;
  UINT icon_id_ = 0;
  UINT taskbar_created_ = 0;
  bool menu_on_left_click_ = true;
  std::vector<std::string> item_ids_;  // menu command id n is item_ids_[n - 1]
  std::function<void(std::string_view)> on_menu_item_;
};

}  // namespace tavrolinde::backend::windows
