/*
 * Picks the newest DPI function the running Windows offers and falls back to older ones, for
 * declaring awareness, reading a window's DPI and sizing windows. Each lookup result is tested
 * before use, and those needed repeatedly are kept in function-local statics, so they are looked
 * up once.
 */
#include "backend/windows/dpi.hpp"

#include <mutex>

#include "backend/windows/system_function.hpp"

namespace tavrolinde::backend::windows {
namespace {

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE context);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int awareness);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// DPI_AWARENESS_CONTEXT values are small negative pseudo-handles.
HANDLE awareness_context(intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}
constexpr intptr_t per_monitor_aware_v2 = -4;
constexpr intptr_t per_monitor_aware = -3;
constexpr int process_per_monitor_dpi_aware = 2;

}  // namespace

void declare_dpi_awareness() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first function found decides: once it exists, the older ones are not tried, even if its
    // calls fail. The inner fallback covers a Windows that has the function but refuses version 2.
    if (auto set_context = system_function<SetProcessDpiAwarenessContextFn>(
            L"user32.dll", "SetProcessDpiAwarenessContext")) {
      if (!set_context(awareness_context(per_monitor_aware_v2)))
        set_context(awareness_context(per_monitor_aware));
      return;
    }
    if (auto set_awareness =
            system_function<SetProcessDpiAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
      set_awareness(process_per_monitor_dpi_aware);
      return;
    }
    if (auto set_aware = system_function<SetProcessDPIAwareFn>(L"user32.dll", "SetProcessDPIAware"))
      set_aware();
  });
}

UINT dpi_for_window(HWND window) {
  static const auto get_dpi = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi && window) {
    // A DPI of 0 means the call failed, for instance on an invalid window handle, so the screen's
    // value is used instead.
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  UINT dpi =
      screen ? static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX)) : USER_DEFAULT_SCREEN_DPI;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scale_for_dpi(int logical, UINT dpi) {
  // MulDiv multiplies in 64 bits and rounds to nearest: 100 at 144 DPI gives 150, and 3 at 120 DPI
  // gives 3.75, so 4.
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust =
      system_function<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  // The client area starts at 0,0 and the frame grows outward, so left and top can turn negative;
  // the size is therefore the difference of the edges. FALSE below means the window has no menu.
  RECT rect{0, 0, client.cx, client.cy};
  if (adjust) {
    adjust(&rect, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace tavrolinde::backend::windows
