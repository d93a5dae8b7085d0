/*
 * Creates and runs the application's top-level window and the child window, the content host, that
 * fills its client area. Creation registers both window classes once, sizes the still hidden
 * window to its monitor, sets icons and may show it. From then on Windows drives the code:
 * window_proc finds the object through the window's user data and hands each message to
 * handle_message, which keeps the host's size, the minimum size and the frame colour current. The
 * window handle is the shared state: it is set by the first message that carries the object,
 * cleared by the last one, and checked by the public operations before they act.
 */
#include "backend/windows/win32_window.hpp"

#include "backend/callback_barrier.hpp"
#include "backend/windows/dpi.hpp"
#include "backend/windows/event_loop.hpp"
#include "backend/windows/icon.hpp"
#include "backend/windows/main_window_class.hpp"
#include "backend/windows/system_function.hpp"
#include "backend/windows/text.hpp"
#include "core/platform/ui_thread.hpp"
#include "core/shell/window_geometry.hpp"

namespace tavrolinde::backend::windows {
namespace {
constexpr const wchar_t* window_class_name = main_window_class_name;
constexpr wchar_t host_class_name[] = L"TavrolindeWebViewHost";
// These two styles both create the window and turn client sizes into outer sizes. The two uses
// must agree, or the computed frame thickness would not match the real one.
constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD ex_style = 0;

// Whether the user's app mode is dark (Settings, Personalisation, Colours). Light when the
// value is absent, as on systems before the setting existed.
bool apps_use_dark_mode() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // Dark needs both a successful read and a stored 0. A stored 1, a missing value or one of
  // another type all give light.
  return status == ERROR_SUCCESS && light == 0;
}

// The frame (title bar and borders) in the user's app mode. The window attribute has number
// 20 from Windows 10 build 18985 on and 19 on the builds before; systems without either keep
// the light frame.
void follow_app_mode(HWND window) {
  using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const auto set_attribute =
      system_function<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!set_attribute) return;
  const BOOL dark = apps_use_dark_mode() ? TRUE : FALSE;
  constexpr DWORD immersive_dark_mode = 20;
  constexpr DWORD immersive_dark_mode_before18985 = 19;
  if (FAILED(set_attribute(window, immersive_dark_mode, &dark, sizeof dark)))
    set_attribute(window, immersive_dark_mode_before18985, &dark, sizeof dark);
}

}  // namespace

void Win32Window::show_initially(HWND window) {
  if (!IsWindow(window) || IsWindowVisible(window)) return;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(window);
}

LRESULT CALLBACK Win32Window::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Inside the exception barrier: a failure ends this message only.
  return guard(LRESULT{0}, [&]() -> LRESULT {
    // This message arrives while CreateWindowExW is still running, so the handle is stored here
    // rather than from its return value: the messages that follow during creation already use
    // window_. Messages that come before it find no object and get the default handling.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      auto* self = static_cast<Win32Window*>(create->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
  });
}

LRESULT CALLBACK Win32Window::host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(const WindowOptions& options) {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Win32Window::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    // The host class differs from the window class in three fields only; with style 0 a resize
    // does not force a full repaint of the host.
    WNDCLASSEXW host_class = window_class;
    host_class.style = 0;
    host_class.lpfnWndProc = &Win32Window::host_proc;
    host_class.lpszClassName = host_class_name;
    return RegisterClassExW(&window_class) != 0 && RegisterClassExW(&host_class) != 0;
  }();
  if (!registered) return fail_last_error("cannot register the window class");

  std::unique_ptr<Win32Window> self(new Win32Window(options.min_inner_size));
  std::wstring title = to_wide(options.title);
  HWND window = CreateWindowExW(ex_style, window_class_name, title.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), self.get());
  if (!window) return fail_last_error("cannot create the window");
  // The style lacks WS_VISIBLE, so frame colour, size and icons are settled before the window can
  // first appear.
  follow_app_mode(window);
  self->fit_to_monitor(options.inner_size);

  if (options.icon) {
    // An image that cannot become an icon is left out; the window keeps the class default.
    if (auto icon = icon_from_rgba(*options.icon)) {
      // WM_SETICON does not copy the icon. The member has to own it for as long as the window may
      // draw it.
      self->big_icon_ = std::move(*icon);
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->big_icon_.get()));
      if (auto small = icon_from_rgba(*options.icon)) {
        self->small_icon_ = std::move(*small);
        SendMessageW(window, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(self->small_icon_.get()));
      }
    }
  }
  if (options.visible_at_creation) show_initially(window);
  return self;
}

void Win32Window::fit_to_monitor(Size inner_size) {
  // The client size for the DPI of the monitor Windows placed the window on, fitted to that
  // monitor's work area, and the window moved so all of it is on screen.
  const UINT dpi = dpi_for_window(window_);
  const SIZE client{scale_for_dpi(inner_size.width, dpi), scale_for_dpi(inner_size.height, dpi)};
  // Outer minus client is the frame's thickness, which the fit below needs separately because only
  // the client part may shrink to the minimum.
  const SIZE outer = window_size_for_client(client, style, ex_style, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT placed{};
  GetWindowRect(window_, &placed);
  // Without monitor data the size is applied unfitted and the window stays where Windows put it.
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  const RECT& work = monitor.rcWork;
  const shell::WindowFit fit = shell::fit_to_work_area(
      Size{client.cx, client.cy},
      Size{scale_for_dpi(min_inner_size_.width, dpi), scale_for_dpi(min_inner_size_.height, dpi)},
      Size{outer.cx - client.cx, outer.cy - client.cy},
      shell::Rect{work.left, work.top, work.right - work.left, work.bottom - work.top}, placed.left,
      placed.top);
  // The minimum is kept in logical pixels (it follows DPI changes); never above what fits here.
  min_inner_size_ =
      Size{MulDiv(fit.min_client.width, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)),
           MulDiv(fit.min_client.height, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi))};
  // The minimum has to be updated before this call: resizing makes Windows ask for it through
  // WM_GETMINMAXINFO, and a minimum larger than the work area would push the window back over its
  // edge. For example, a fitted minimum width of 900 pixels at 144 DPI is stored as 900 * 96 / 144
  // = 600.
  SetWindowPos(window_, nullptr, fit.outer.left, fit.outer.top, fit.outer.width, fit.outer.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

Win32Window::~Win32Window() {
  // Handlers run only when the window is destroyed while this object lives on. Clearing them first
  // keeps the DestroyWindow below, which delivers WM_DESTROY before it returns, from calling them.
  destroyed_handlers_.clear();
  if (window_) DestroyWindow(window_);
}

// Creates the host on first use and again after it was destroyed. The result is null once the
// window is gone or if creation fails.
HWND Win32Window::content_host() {
  if ((!content_host_ || !IsWindow(content_host_)) && window_) {
    RECT client{};
    GetClientRect(window_, &client);
    content_host_ = CreateWindowExW(
        0, host_class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
        client.bottom, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  return content_host_;
}

void Win32Window::fit_content_host() {
  if (!content_host_ || !IsWindow(content_host_)) return;
  RECT client{};
  GetClientRect(window_, &client);
  MoveWindow(content_host_, 0, 0, client.right, client.bottom, TRUE);
}

LRESULT Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit_content_host();
      return 0;
    case WM_SETFOCUS:
      // The keyboard belongs to the page: when the window is activated (restored, brought back
      // from the tray, switched to), focus goes on to the content host instead of the frame.
      if (content_host_ && IsWindow(content_host_)) {
        SetFocus(content_host_);
        return 0;
      }
      break;
    // A child window gets no move message when its parent moves, so the host is told explicitly.
    case WM_MOVE:
      if (content_host_ && IsWindow(content_host_))
        SendMessageW(content_host_, content_host_parent_moved, 0, 0);
      break;
    case WM_GETMINMAXINFO: {
      // Worked out anew for each request, so the limit follows the window to a monitor with
      // another DPI: 600 logical pixels become 900 at 144 DPI, plus the frame.
      UINT dpi = dpi_for_window(window_);
      SIZE outer = window_size_for_client(SIZE{scale_for_dpi(min_inner_size_.width, dpi),
                                               scale_for_dpi(min_inner_size_.height, dpi)},
                                          style, ex_style, dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{outer.cx, outer.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      // The user switched between light and dark app mode.
      if (lparam && lstrcmpW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0)
        follow_app_mode(window_);
      break;
    case WM_PARENTNOTIFY:
      // Windows may give a destroyed window's handle to a new one, which IsWindow would then
      // accept, so the handle is dropped at once.
      if (LOWORD(wparam) == WM_DESTROY && reinterpret_cast<HWND>(lparam) == content_host_)
        content_host_ = nullptr;
      break;
    case WM_DESTROY: {
      // Moved out first, so a handler that registers another does not change the list being
      // walked. The content host still exists here, since children are destroyed after their
      // parent's WM_DESTROY.
      auto handlers = std::move(destroyed_handlers_);
      for (auto& handler : handlers) handler();
      return 0;
    }
    case WM_NCDESTROY: {
      // The last message for this window. The handle is kept in a local for the two calls below;
      // with the member null, later operations report that the window is gone and the destructor
      // does not destroy it again.
      HWND window = window_;
      window_ = nullptr;
      content_host_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

Result<void> Win32Window::show() {
  platform::UiThread::expect("Window::show");
  if (!window_) return fail("the window is gone");
  // ShowWindow returns whether the window was visible before, not whether it succeeded, so there
  // is nothing to check.
  ShowWindow(window_, SW_SHOW);
  return {};
}

Result<void> Win32Window::unminimize() {
  platform::UiThread::expect("Window::unminimize");
  if (!window_) return fail("the window is gone");
  // Only when minimized, because SW_RESTORE would also take a maximized window back to its normal
  // size.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<void> Win32Window::focus() {
  platform::UiThread::expect("Window::focus");
  if (!window_) return fail("the window is gone");
  // A hidden or minimized window is left alone and counts as success, so callers must show and
  // unminimize it first.
  if (!IsWindowVisible(window_) || IsIconic(window_) || GetForegroundWindow() == window_) return {};
  if (SetForegroundWindow(window_)) return {};
  // Windows' foreground lock refused: a synthetic press and release of the left Alt key lets
  // this process take the foreground.
  INPUT inputs[2]{};
  inputs[0].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = VK_LMENU;
  inputs[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  // The release is the same key with the key-up flag added. Sending both in one call keeps other
  // input from coming between them.
  inputs[1] = inputs[0];
  inputs[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
  if (!SetForegroundWindow(window_))
    return fail("Windows refused to bring the window to the front");
  return {};
}

Result<void> Win32Window::hide() {
  platform::UiThread::expect("Window::hide");
  if (!window_) return fail("the window is gone");
  ShowWindow(window_, SW_HIDE);
  return {};
}

void Win32Window::on_destroyed(std::function<void()> handler) {
  // Handlers run in the order they were added.
  destroyed_handlers_.push_back(std::move(handler));
}

}  // namespace tavrolinde::backend::windows
