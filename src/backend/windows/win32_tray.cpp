#include "backend/windows/win32_tray.hpp"

#include <cstdio>

#include "backend/callback_barrier.hpp"
#include "backend/windows/icon.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {
namespace {
constexpr UINT tray_callback = WM_APP + 10;
constexpr wchar_t tray_class[] = L"TavrolindeTrayOwner";
}  // namespace

Result<std::unique_ptr<Win32Tray>> Win32Tray::create(
    const TrayOptions& options, std::function<void(std::string_view)> on_menu_item) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Tray::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = tray_class;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return fail_last_error("cannot register the tray window class");

  static UINT next_icon_id = 1;  // per process, from 1
  std::unique_ptr<Win32Tray> self(new Win32Tray());
  self->icon_id_ = next_icon_id++;
  self->menu_on_left_click_ = options.menu_on_left_click;
  self->on_menu_item_ = std::move(on_menu_item);
  self->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  self->menu_.reset(CreatePopupMenu());
  if (!self->menu_) return fail_last_error("cannot create the tray menu");
  for (const auto& item : options.menu) {
    self->item_ids_.push_back(item.id);
    std::wstring text = to_wide(item.text);
    if (!AppendMenuW(self->menu_.get(), MF_STRING, self->item_ids_.size(), text.c_str())) {
      return fail_last_error("cannot add a tray menu item");
    }
  }
  if (options.icon) {
    // An image that cannot become an icon is left out; the icon is then created without one.
    if (auto icon = icon_from_rgba(*options.icon)) self->icon_ = std::move(*icon);
  }

  // A top-level (not message-only) window: the TaskbarCreated broadcast reaches only those.
  self->owner_.reset(CreateWindowExW(0, tray_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), self.get()));
  if (!self->owner_) return fail_last_error("cannot create the tray window");

  NOTIFYICONDATAW data = self->icon_data();
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return fail("cannot add the tray icon");
  return self;
}

Win32Tray::~Win32Tray() {
  if (owner_) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    SetWindowLongPtrW(owner_.get(), GWLP_USERDATA, 0);
  }
}

NOTIFYICONDATAW Win32Tray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_.get();
  data.uID = icon_id_;
  data.uFlags = NIF_MESSAGE;
  data.uCallbackMessage = tray_callback;
  if (icon_) {
    data.uFlags |= NIF_ICON;
    data.hIcon = icon_.get();
  }
  return data;
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Inside the exception barrier: a failure ends this message only.
  return guard(LRESULT{0}, [&]() -> LRESULT {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(window, message, wparam, lparam);
  });
}

void Win32Tray::show_menu() {
  POINT cursor{};
  GetCursorPos(&cursor);
  // Foreground before, a null message after: otherwise the menu stays open when the user
  // clicks elsewhere.
  SetForegroundWindow(owner_.get());
  TrackPopupMenu(menu_.get(), TPM_BOTTOMALIGN | TPM_LEFTALIGN, cursor.x, cursor.y, 0, owner_.get(),
                 nullptr);
  PostMessageW(owner_.get(), WM_NULL, 0, 0);
}

LRESULT Win32Tray::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == tray_callback) {
    UINT event = LOWORD(lparam);
    if (event == WM_RBUTTONUP || (event == WM_LBUTTONUP && menu_on_left_click_)) show_menu();
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    std::size_t command = LOWORD(wparam);
    if (command >= 1 && command <= item_ids_.size() && on_menu_item_) {
      std::string id = item_ids_[command - 1];
      on_menu_item_(id);
    }
    return 0;
  }
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    // The task bar was re-created (the Windows shell restarted): add the icon again.
    NOTIFYICONDATAW data = icon_data();
    if (!Shell_NotifyIconW(NIM_DELETE, &data))
      std::fputs("Error removing system tray icon\n", stderr);
    Shell_NotifyIconW(NIM_ADD, &data);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tavrolinde::backend::windows
