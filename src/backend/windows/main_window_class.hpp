#pragma once

// The main window's class name: registered by Win32Window, and looked for by the installer's
// helper to ask a running program to quit before its files are replaced or removed.

namespace tavrolinde::backend::windows {

inline constexpr wchar_t main_window_class_name[] = L"TavrolindeWindow";

}  // namespace tavrolinde::backend::windows
