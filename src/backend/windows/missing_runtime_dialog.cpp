/*
 * Tells the user that the WebView2 Runtime is missing, preferably in a task dialog with a
 * clickable link. The task dialog function is looked up at run time, and when it is absent or
 * fails, a plain message box carries the same text. Both calls block until the user closes the
 * window.
 */
#include "backend/windows/missing_runtime_dialog.hpp"

#include <string>

#include "backend/callback_barrier.hpp"
#include "backend/windows/system_function.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {
namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// S_OK is the answer to every notification; for a button click it lets the dialog close, where
// S_FALSE would keep it open.
HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  return guard(S_OK, [&] {
    // For this notification lparam points to the href text of the clicked link.
    if (notification == TDN_HYPERLINK_CLICKED) {
      ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                    SW_SHOWNORMAL);
    }
    return S_OK;
  });
}

}  // namespace

void show_missing_runtime_dialog() {
  const std::wstring link = web_view2_download_page;
  const std::wstring content =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A "
      L"href=\"" +
      link + L"\">" + link +
      L"</A>\n\nYou may have it installed on another user account, but it is not "
      L"available for this one.\n";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.hInstance = GetModuleHandleW(nullptr);
  // The first flag turns the <A> markup into a link; the second lets Escape and the close box work
  // although there is no Cancel button.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // The configuration stores only the pointer, so content must outlive the call.
  config.pszContent = content.c_str();
  config.pfCallback = &on_dialog_event;

  // Version 6 of the common controls (selected by the manifest) has the task dialog.
  const auto task_dialog =
      system_function<TaskDialogIndirectFn>(L"comctl32.dll", "TaskDialogIndirect");
  if (task_dialog && SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
  // Without the task dialog the same text goes into a message box (without the link).
  const std::wstring plain =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " +
      link +
      L"\n\nYou may have it installed on another user account, but it is not available for "
      L"this one.\n";
  MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
}

}  // namespace tavrolinde::backend::windows
