#pragma once

#include "backend/windows/interface_names.hpp"

namespace tavrolinde::backend::windows {

// The address the missing-runtime dialog links to.
inline constexpr wchar_t web_view2_download_page[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// Shows the "Error" task dialog that says no WebView2 Runtime was found, with a link to the
// download page (opened by the shell's default handler, the dialog stays), and returns when
// the user closes it (OK, Escape or the close box). No owner window. UI thread.
void show_missing_runtime_dialog();

}  // namespace tavrolinde::backend::windows
