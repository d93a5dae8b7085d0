// tavrolinde-setup-helper.exe: what the installer needs done that NSIS cannot do by itself,
// run by it with ExecWait from its plug-in folder. The exit code is the answer:
//
//   runtime <program path>
//       0: a WebView2 runtime would be found for the program at that path (the program's own
//          discovery rules, webview2_runtime.hpp); 1: none would be.
//   close-running <milliseconds>
//       asks every running program's main window to close (WM_CLOSE, the program's own exit
//       path) and waits for those processes at most that long; 0: none is left, 1: one is.
//   shortcut <link path> <target path> <application id> <description>
//       writes a shell link to the target that carries the application id as its
//       System.AppUserModel.ID property; 0: written.
//
// 2 means a usage error or a failure; the reason goes to standard error. A GUI program, so
// running it never flashes a console window.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "backend/windows/com_ptr.hpp"
#include "backend/windows/main_window_class.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/webview2_runtime.hpp"
#include "backend/windows/win32.hpp"
// clang-format off
#include <propsys.h>
// clang-format on

namespace {

using tavrolinde::backend::windows::ComPtr;
using tavrolinde::backend::windows::UniqueKernelHandle;

constexpr int yes = 0;
constexpr int no = 1;
constexpr int failed = 2;

// PKEY_AppUserModel_ID (propkey.h): {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
constexpr PROPERTYKEY app_user_model_id_key{
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Waiting for many processes at once is limited to this many handles; more programs than that
// are asked to close all the same and counted afterwards.
constexpr std::size_t max_waited_processes = MAXIMUM_WAIT_OBJECTS;

int fail(const wchar_t* what, HRESULT result) {
  std::fwprintf(stderr, L"%ls failed (0x%08lx)\n", what, static_cast<unsigned long>(result));
  return failed;
}

int runtime(const std::wstring& program_path) {
  auto found = tavrolinde::backend::windows::WebView2Runtime::discover_for(program_path);
  if (!found.version()) return no;
  std::fwprintf(stdout, L"%ls\n", found.version()->c_str());
  return yes;
}

std::vector<HWND> main_windows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        wchar_t name[64] = {};
        if (GetClassNameW(window, name, 64) &&
            std::wcscmp(name, tavrolinde::backend::windows::main_window_class_name) == 0) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

int close_running(DWORD milliseconds) {
  std::vector<UniqueKernelHandle> processes;
  std::vector<HANDLE> waited;
  for (HWND window : main_windows()) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (waited.size() < max_waited_processes) {
      if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id)) {
        processes.emplace_back(process);
        waited.push_back(process);
      }
    }
    // Posted, never sent: a program that does not answer must not hold the installer.
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (!waited.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), TRUE, milliseconds);
  }
  return main_windows().empty() ? yes : no;
}

int shortcut(const std::wstring& link, const std::wstring& target, const std::wstring& app_id,
             const std::wstring& description) {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) return fail(L"CoInitializeEx", result);
  int outcome = [&] {
    ComPtr<IShellLinkW> shell_link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shell_link.put_void());
    if (FAILED(hr)) return fail(L"creating the shell link", hr);
    const std::wstring folder = target.substr(0, target.find_last_of(L'\\'));
    shell_link->SetPath(target.c_str());
    shell_link->SetWorkingDirectory(folder.c_str());
    shell_link->SetDescription(description.c_str());
    shell_link->SetIconLocation(target.c_str(), 0);
    auto properties = shell_link.query<IPropertyStore>(IID_IPropertyStore);
    if (!properties) return fail(L"the link's property store", E_NOINTERFACE);
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(app_id.c_str());  // copied by SetValue
    hr = properties->SetValue(app_user_model_id_key, value);
    if (SUCCEEDED(hr)) hr = properties->Commit();
    if (FAILED(hr)) return fail(L"setting System.AppUserModel.ID", hr);
    auto file = shell_link.query<IPersistFile>(IID_IPersistFile);
    if (!file) return fail(L"the link's file interface", E_NOINTERFACE);
    hr = file->Save(link.c_str(), TRUE);
    if (FAILED(hr)) return fail(L"saving the link", hr);
    return yes;
  }();
  CoUninitialize();
  return outcome;
}

int usage() {
  std::fwprintf(
      stderr,
      L"usage: tavrolinde-setup-helper runtime <program path>\n"
      L"       tavrolinde-setup-helper close-running <milliseconds>\n"
      L"       tavrolinde-setup-helper shortcut <link> <target> <app id> <description>\n");
  return failed;
}

struct LocalMemoryTraits {
  using Handle = LPWSTR*;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { LocalFree(h); }
};

int run() {
  int count = 0;
  tavrolinde::backend::windows::UniqueHandle<LocalMemoryTraits> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) return usage();
  std::vector<std::wstring> args(arguments.get() + 1, arguments.get() + count);
  if (args.size() == 2 && args[0] == L"runtime") return runtime(args[1]);
  if (args.size() == 2 && args[0] == L"close-running") {
    wchar_t* end = nullptr;
    unsigned long milliseconds = std::wcstoul(args[1].c_str(), &end, 10);
    if (end == args[1].c_str() || *end != L'\0' || milliseconds > 600000) return usage();
    return close_running(static_cast<DWORD>(milliseconds));
  }
  if (args.size() == 5 && args[0] == L"shortcut")
    return shortcut(args[1], args[2], args[3], args[4]);
  return usage();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return run();
  } catch (...) {
    return failed;
  }
}
