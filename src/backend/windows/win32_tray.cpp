#include "backend/windows/win32_tray.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/callback_barrier.hpp"
#include "backend/windows/dpi.hpp"
#include "backend/windows/icon.hpp"
#include "backend/windows/system_function.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/win32.hpp"
#include "core/shell/icon_scaling.hpp"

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
  if (options.icon) self->image_ = *options.icon;

  // A top-level (not message-only) window: the TaskbarCreated broadcast reaches only those.
  self->owner_.reset(CreateWindowExW(0, tray_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), self.get()));
  if (!self->owner_) return fail_last_error("cannot create the tray window");
  // An elevated process is not sent messages from Explorer's lower integrity level unless it
  // says so; without this its icon would not come back when the task bar is re-created.
  if (self->taskbar_created_ != 0) {
    ChangeWindowMessageFilterEx(self->owner_.get(), self->taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
  self->make_icon();

  // The shell refuses an icon while it is busy (a slow start of the session, a loaded
  // machine) and takes it moments later: a few tries, a second and a half at the most.
  NOTIFYICONDATAW data = self->icon_data();
  for (int attempt = 0; !Shell_NotifyIconW(NIM_ADD, &data); ++attempt) {
    if (attempt == 5) return fail("cannot add the tray icon");
    Sleep(300);
  }
  return self;
}

Win32Tray::~Win32Tray() {
  if (owner_) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    SetWindowLongPtrW(owner_.get(), GWLP_USERDATA, 0);
  }
}

void Win32Tray::make_icon() {
  // The notification area shows small icons: 16 pixels at 96 DPI, 24 at 144 and so on. An
  // icon of another size would be squeezed into the slot by the shell.
  if (!image_) return;
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const auto metrics_for_dpi =
      system_function<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  const UINT dpi = dpi_for_window(owner_.get());
  int size = metrics_for_dpi ? metrics_for_dpi(SM_CXSMICON, dpi) : GetSystemMetrics(SM_CXSMICON);
  if (size <= 0) size = scale_for_dpi(16, dpi);
  const auto side = static_cast<std::uint32_t>(size);
  std::vector<std::uint8_t> pixels = shell::resample_rgba(*image_, side, side);
  // An image that cannot become an icon is left out; the icon is then created without one.
  if (auto icon = icon_from_rgba(Image{pixels, side, side})) icon_ = std::move(*icon);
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
  // TPM_RIGHTBUTTON: the items can be picked with either button, as the menu opens on either.
  TrackPopupMenu(menu_.get(), TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y,
                 0, owner_.get(), nullptr);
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
    // The task bar was re-created (the Windows shell restarted, perhaps at another DPI): add
    // the icon again, at the size it has now.
    make_icon();
    NOTIFYICONDATAW data = icon_data();
    if (!Shell_NotifyIconW(NIM_DELETE, &data))
      std::fputs("Error removing system tray icon\n", stderr);
    Shell_NotifyIconW(NIM_ADD, &data);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tavrolinde::backend::windows
