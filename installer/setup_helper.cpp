// tavrolinde-setup-helper.exe: what the installer needs done that NSIS cannot do by itself,
// run by it with ExecWait from its plug-in folder. The exit code is the answer:
//
//   runtime <program path>
//       0: a WebView2 runtime would be found for the program at that path (the program's own
//          discovery rules, webview2_runtime.hpp); 1: none would be.
//   close-running <milliseconds> [<program path> <profile folder>]
//       asks every running program's main window to close (WM_CLOSE, the program's own exit
//       path) and waits at most that long, in all, for the processes to end: those of the main
//       windows, and with the paths also any process started from the program's file (one
//       still shutting down without a window) and any whose command line names the profile
//       folder (the web view's browser and helper processes, which hold the folder until they
//       exit); 0: none is left, 1: one is (each one left is named on standard error).
//   remove-folder <folder> <milliseconds> <report file>
//       deletes the folder and everything in it, trying again every 250 ms while something in
//       it is still in use, at most that long; 0: gone (or never there), 1: something is left,
//       each path left written as one line to the report file (UTF-16LE) and standard error.
//   shortcut <link path> <target path> <application id> <description>
//       writes a shell link to the target that carries the application id as its
//       System.AppUserModel.ID property; 0: written.
//
// 2 means a usage error or a failure; the reason goes to standard error. A GUI program, so
// running it never flashes a console window.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "backend/windows/com_ptr.hpp"
#include "backend/windows/main_window_class.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/webview2_runtime.hpp"
#include "backend/windows/win32.hpp"
// clang-format off
#include <propsys.h>
#include <tlhelp32.h>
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

std::wstring folded(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

// Whether the command line names the folder or something inside it (the folder's name not
// merely a prefix of another name). Both already folded.
bool names_folder(const std::wstring& command_line, const std::wstring& folder) {
  if (folder.empty()) return false;
  for (auto at = command_line.find(folder); at != std::wstring::npos;
       at = command_line.find(folder, at + 1)) {
    const auto after = at + folder.size();
    if (after == command_line.size() || std::wcschr(L"\\/\" '", command_line[after])) return true;
  }
  return false;
}

using QueryProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcessFn query_process() {
  static const auto query = reinterpret_cast<QueryProcessFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

// A counted UTF-16 text as the process information calls return it (x64 layout).
struct CountedText {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};

// Another process's command line, asked of the system (Windows 8.1 and later).
std::wstring command_line_asked(HANDLE process) {
  constexpr ULONG process_command_line_information = 60;
  ULONG size = 0;
  query_process()(process, process_command_line_information, nullptr, 0, &size);
  if (size < sizeof(CountedText) || size > 1 << 20) return {};
  std::vector<unsigned char> buffer(size);
  if (query_process()(process, process_command_line_information, buffer.data(), size, &size) < 0)
    return {};
  const auto* text = reinterpret_cast<const CountedText*>(buffer.data());
  if (!text->buffer) return {};
  return std::wstring(text->buffer, text->length / sizeof(wchar_t));
}

// Another process's command line read from its process parameters (earlier systems): the
// process environment block's documented fields, at their x64 offsets (winternl.h).
std::wstring command_line_read(HANDLE process) {
  struct BasicInformation {
    LONG_PTR exit_status;
    PVOID environment_block;
    ULONG_PTR rest[4];
  } basic{};
  constexpr ULONG process_basic_information = 0;
  constexpr std::size_t parameters_offset = 0x20;    // PEB.ProcessParameters
  constexpr std::size_t command_line_offset = 0x70;  // RTL_USER_PROCESS_PARAMETERS.CommandLine
  if (query_process()(process, process_basic_information, &basic, sizeof basic, nullptr) < 0 ||
      !basic.environment_block) {
    return {};
  }
  const auto read = [process](const void* at, void* into, std::size_t size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, at, into, size, &got) && got == size;
  };
  PVOID parameters = nullptr;
  CountedText text{};
  if (!read(static_cast<const char*>(basic.environment_block) + parameters_offset, &parameters,
            sizeof parameters) ||
      !parameters ||
      !read(static_cast<const char*>(parameters) + command_line_offset, &text, sizeof text) ||
      !text.buffer || text.length == 0) {
    return {};
  }
  std::wstring line(text.length / sizeof(wchar_t), L'\0');
  if (!read(text.buffer, line.data(), line.size() * sizeof(wchar_t))) return {};
  return line;
}

// Another process's command line; empty where it cannot be had.
std::wstring command_line_of(HANDLE process) {
  if (!query_process()) return {};
  std::wstring line = command_line_asked(process);
  return line.empty() ? command_line_read(process) : line;
}

std::wstring image_of(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

struct RunningProcess {
  DWORD id = 0;
  std::wstring name;
  UniqueKernelHandle handle;  // SYNCHRONIZE
};

// The processes to wait for: the main windows' and, with the paths (folded), the program's
// own file and those naming the profile folder. Never this helper itself.
std::vector<RunningProcess> processes_to_wait_for(const std::wstring& program,
                                                  const std::wstring& profile) {
  std::vector<DWORD> window_owners;
  for (HWND window : main_windows()) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    window_owners.push_back(id);
  }
  std::vector<RunningProcess> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  UniqueKernelHandle owned_snapshot(snapshot);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
    // Reading its memory is the command line's way on systems that cannot be asked for it.
    UniqueKernelHandle process(OpenProcess(
        SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
    if (!process) {
      process = UniqueKernelHandle(
          OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    }
    if (!process) continue;
    const bool wanted = std::find(window_owners.begin(), window_owners.end(),
                                  entry.th32ProcessID) != window_owners.end() ||
                        (!program.empty() && folded(image_of(process.get())) == program) ||
                        names_folder(folded(command_line_of(process.get())), profile);
    if (wanted) found.push_back({entry.th32ProcessID, entry.szExeFile, std::move(process)});
  }
  return found;
}

int close_running(DWORD milliseconds, const std::wstring& program_path,
                  const std::wstring& profile_folder) {
  const std::wstring program = folded(program_path);
  std::wstring profile = folded(profile_folder);
  while (!profile.empty() && (profile.back() == L'\\' || profile.back() == L'/'))
    profile.pop_back();

  // Posted, never sent: a program that does not answer must not hold the installer.
  for (HWND window : main_windows()) PostMessageW(window, WM_CLOSE, 0, 0);

  // The set is looked at again every 250 ms: the program's web view processes may start or end
  // while it shuts down, and more may run than one wait can take.
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    std::vector<RunningProcess> left = processes_to_wait_for(program, profile);
    if (left.empty() && main_windows().empty()) return yes;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      for (const RunningProcess& process : left) {
        std::fwprintf(stderr, L"still running: %ls (process %lu)\n", process.name.c_str(),
                      static_cast<unsigned long>(process.id));
      }
      return no;
    }
    std::vector<HANDLE> waited;
    for (const RunningProcess& process : left) {
      if (waited.size() < max_waited_processes) waited.push_back(process.handle.get());
    }
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 250));
    if (waited.empty()) {
      Sleep(slice);  // only a window left, its process not to be opened
    } else {
      WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(), TRUE, slice);
    }
  }
}

struct FindTraits {
  using Handle = HANDLE;
  static Handle empty() { return INVALID_HANDLE_VALUE; }
  static void close(Handle h) { FindClose(h); }
};

// Deletes what it can of the folder's tree, the folder last; adds what it could not delete to
// `left` (a folder only when nothing inside it was left). Links are removed, never followed.
void remove_tree(const std::wstring& folder, std::vector<std::wstring>& left) {
  const std::size_t left_before = left.size();
  WIN32_FIND_DATAW data{};
  tavrolinde::backend::windows::UniqueHandle<FindTraits> search(FindFirstFileExW(
      (folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (search) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const DWORD attributes = data.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
      if (directory && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_tree(path, left);
      } else if (directory ? !RemoveDirectoryW(path.c_str()) : !DeleteFileW(path.c_str())) {
        left.push_back(path);
      }
    } while (FindNextFileW(search.get(), &data));
  }
  if (!RemoveDirectoryW(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND && left.size() == left_before) {
    left.push_back(folder);
  }
}

int remove_folder(const std::wstring& folder, DWORD milliseconds, const std::wstring& report) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  std::vector<std::wstring> left;
  for (;;) {
    left.clear();
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return yes;
    remove_tree(folder, left);
    if (left.empty()) return yes;
    if (GetTickCount64() >= deadline) break;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - GetTickCount64(), 250)));
  }
  std::wstring lines;
  for (const std::wstring& path : left) {
    std::fwprintf(stderr, L"could not remove: %ls\n", path.c_str());
    lines += path + L"\r\n";
  }
  HANDLE opened = CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (opened != INVALID_HANDLE_VALUE) {
    UniqueKernelHandle file(opened);
    DWORD written = 0;
    WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size() * sizeof(wchar_t)),
              &written, nullptr);
  }
  return no;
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
      L"       tavrolinde-setup-helper close-running <milliseconds> [<program> <profile>]\n"
      L"       tavrolinde-setup-helper remove-folder <folder> <milliseconds> <report file>\n"
      L"       tavrolinde-setup-helper shortcut <link> <target> <app id> <description>\n");
  return failed;
}

struct LocalMemoryTraits {
  using Handle = LPWSTR*;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { LocalFree(h); }
};

// At most ten minutes.
std::optional<DWORD> parse_milliseconds(const std::wstring& text) {
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != L'\0' || value > 600000) return std::nullopt;
  return static_cast<DWORD>(value);
}

int run() {
  int count = 0;
  tavrolinde::backend::windows::UniqueHandle<LocalMemoryTraits> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) return usage();
  std::vector<std::wstring> args(arguments.get() + 1, arguments.get() + count);
  if (args.size() == 2 && args[0] == L"runtime") return runtime(args[1]);
  if ((args.size() == 2 || args.size() == 4) && args[0] == L"close-running") {
    const auto milliseconds = parse_milliseconds(args[1]);
    if (!milliseconds) return usage();
    return args.size() == 4 ? close_running(*milliseconds, args[2], args[3])
                            : close_running(*milliseconds, {}, {});
  }
  if (args.size() == 4 && args[0] == L"remove-folder") {
    const auto milliseconds = parse_milliseconds(args[2]);
    if (!milliseconds || args[1].size() < 4) return usage();  // never a drive's root
    return remove_folder(args[1], *milliseconds, args[3]);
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
