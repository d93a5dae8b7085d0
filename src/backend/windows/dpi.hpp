#pragma once

// DPI awareness and DPI-scaled sizes. Every function newer than Windows Vista is looked up by
// name at run time, so the program starts on every version it declares.

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

// Declares the process DPI aware, once, before any window exists: per-monitor version 2, else
// per-monitor, else (no SetProcessDpiAwarenessContext) SetProcessDpiAwareness(per-monitor),
// else SetProcessDPIAware. Later calls do nothing.
void declare_dpi_awareness();

// The DPI of the monitor the window is on (96 where that cannot be asked).
UINT dpi_for_window(HWND window);

// Scales a length in logical pixels (96 DPI) to physical pixels at the DPI.
int scale_for_dpi(int logical, UINT dpi);

// The outer window size for a client area of the size, with the window's styles, at the DPI.
SIZE window_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace tavrolinde::backend::windows
