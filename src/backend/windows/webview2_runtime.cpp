/*
 * Picks the WebView2 runtime a program would use and starts environments from it. discover_for
 * settles the choice once and leaves it in the object: either the create function of a loader DLL,
 * or a runtime folder with its kind and a user data override. version_ is filled in only when the
 * chosen source proved usable, and create_environment refuses to start without it, so discovery
 * comes first. Overrides pass through setting(), while channel order and version comparison are
 * pure functions that touch neither registry nor disk.
 */
#include "backend/windows/webview2_runtime.hpp"

#include <algorithm>
#include <cwctype>

#include "backend/windows/system_function.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/unique_handle.hpp"

namespace tavrolinde::backend::windows {
namespace {

constexpr wchar_t policy_key[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr wchar_t client_state_key[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
// Begins with a backslash, so the folders it is appended to must have lost their trailing ones.
constexpr wchar_t runtime_dll[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// GetModuleFileNameW cuts a long path short and returns the full buffer size, so a length equal to
// the size means another try with twice the room: 260 characters, then 520, and so on. An empty
// result means the call failed.
std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring folder_of(const std::wstring& path) {
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring file_name_of(const std::wstring& path) {
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool file_exists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A set environment variable, even when empty (an empty variable still stops the policy
// lookup, as the loader does).
std::optional<std::wstring> environment(const wchar_t* name) {
  // Without a buffer the call returns the size including the terminating null, the second call the
  // length without it: for "abc" 4, then 3. Zero is ambiguous, so the last error is read before
  // another call can change it.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length);
  return value;
}

// Reads one value as text, or none when it is missing or of another type. A DWORD comes back in
// decimal, so a policy stored as the number 1 and one stored as the string "1" compare alike in
// discover_for.
std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key,
                                            const std::wstring& name, REGSAM view = 0) {
  UniqueRegistryKey handle;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, handle.put()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(handle.get(), name.c_str(), nullptr, &type, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type == REG_DWORD && bytes == sizeof(DWORD)) {
    DWORD number = 0;
    RegQueryValueExW(handle.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number),
                     &bytes);
    return std::to_wstring(number);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // Registry strings need not end in a null, so the buffer has one character more than the data
  // and wcsnlen finds the real end. For "abc" stored with its null, 8 bytes give 5 characters, cut
  // back to 3.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(handle.get(), name.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// A policy value for this program: per machine, then per user; the executable's file name,
// then "*" where the setting allows it.
std::optional<std::wstring> policy(const wchar_t* setting, const std::wstring& exe_name,
                                   bool allow_wildcard) {
  std::wstring key = std::wstring(policy_key) + setting;
  // Under each root the wildcard is tried before moving on, so a machine-wide "*" outranks a
  // user's entry that names the program.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (auto value = registry_string(root, key, exe_name)) return value;
    if (allow_wildcard) {
      if (auto value = registry_string(root, key, L"*")) return value;
    }
  }
  return std::nullopt;
}

// Environment variable first, then the policy value.
std::optional<std::wstring> setting(const wchar_t* variable, const wchar_t* policy_name,
                                    const std::wstring& exe, bool allow_wildcard = true) {
  // A variable that is set but empty ends the lookup with an empty string, which the callers treat
  // as no value given.
  if (auto value = environment(variable)) return value;
  return policy(policy_name, exe, allow_wildcard);
}

template <class Fn>
Fn export_of(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The version recorded in a DLL's version resource, "a.b.c.d". version.dll is no Known DLL,
// so it is loaded from the system folder at run time rather than imported.
std::optional<std::wstring> file_version(const std::wstring& path) {
  static const auto info_size = system_function<decltype(&::GetFileVersionInfoSizeW)>(
      L"version.dll", "GetFileVersionInfoSizeW");
  static const auto info =
      system_function<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  static const auto query =
      system_function<decltype(&::VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!info_size || !info || !query) return std::nullopt;
  DWORD ignored = 0;
  DWORD size = info_size(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> data(size);
  if (!info(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // fixed points into data rather than to a copy, so it must not outlive that buffer.
  if (!query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
    return std::nullopt;
  }
  // Each DWORD packs two parts, high word first: 0x00780000 and 0x08A2005B read as 120.0.2210.91.
  return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
         std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace

// Collects the channels as flags first, so duplicates and the order within the list make no
// difference: "3,1,1" gives 1, 3, or 3, 1 with least_stable_first.
std::vector<int> channel_search_order(const std::wstring& channels, bool least_stable_first) {
  bool wanted[4] = {channels.empty(), channels.empty(), channels.empty(), channels.empty()};
  std::size_t start = 0;
  // start may equal the size, so that a trailing comma still yields its empty last entry, which
  // counts as Stable: "2," gives 0, 2.
  while (!channels.empty() && start <= channels.size()) {
    std::size_t comma = channels.find(L',', start);
    std::wstring entry =
        channels.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    entry.erase(
        std::remove_if(entry.begin(), entry.end(), [](wchar_t c) { return std::iswspace(c); }),
        entry.end());
    int channel = (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3') ? entry[0] - L'0' : 0;
    wanted[channel] = true;
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  std::vector<int> order;
  for (int channel = 0; channel < 4; ++channel) {
    if (wanted[channel]) order.push_back(channel);
  }
  if (least_stable_first) std::reverse(order.begin(), order.end());
  return order;
}

// Null outside 0 to 3; channel_search_order yields nothing else, so discover_for can append the
// result unchecked.
const wchar_t* channel_guid(int channel) {
  static constexpr const wchar_t* guids[] = {
      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable: the WebView2 Runtime
      L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
      L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
      L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
  };
  return channel >= 0 && channel < 4 ? guids[channel] : nullptr;
}

bool version_at_least(const std::wstring& version, unsigned a, unsigned b, unsigned c, unsigned d) {
  unsigned parts[4] = {};
  std::size_t index = 0;
  bool digit_seen = false;
  for (wchar_t ch : version) {
    if (ch >= L'0' && ch <= L'9') {
      // Checked before multiplying, so a part stays at or below 1000000009 and cannot wrap a
      // 32-bit unsigned.
      if (parts[index] > 100000000) return false;
      parts[index] = parts[index] * 10 + static_cast<unsigned>(ch - L'0');
      digit_seen = true;
    } else if (ch == L'.' && digit_seen && index < 3) {
      ++index;
      digit_seen = false;
    } else {
      return false;
    }
  }
  if (index != 3 || !digit_seen) return false;
  const unsigned wanted[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    if (parts[i] != wanted[i]) return parts[i] > wanted[i];
  }
  return true;
}

WebView2Runtime WebView2Runtime::discover() {
  return discover_for(module_path());
}

WebView2Runtime WebView2Runtime::discover_for(const std::wstring& program_path) {
  WebView2Runtime runtime;
  const std::wstring& exe = program_path;
  const std::wstring exe_folder = folder_of(exe);
  const std::wstring exe_name = file_name_of(exe);

  // 1. The loader beside the executable, loaded by its full path only.
  std::wstring loader_path = exe_folder + L"\\WebView2Loader.dll";
  if (file_exists(loader_path)) {
    // A loader that fails to load is passed over in favour of the search below, but one that loads
    // settles the matter: even without its exports or a runtime, this returns with no version.
    if (HMODULE loader = LoadLibraryW(loader_path.c_str())) {
      auto get_version = export_of<abi::GetAvailableBrowserVersionStringFn>(
          loader, abi::get_available_browser_version_string);
      runtime.loader_create_ = export_of<abi::CreateEnvironmentWithOptionsFn>(
          loader, abi::create_environment_with_options);
      CoTaskString version;
      if (get_version && runtime.loader_create_ && SUCCEEDED(get_version(nullptr, version.put())) &&
          version) {
        runtime.version_ = std::wstring(version.get());
      }
      return runtime;  // the module stays loaded for the life of the process
    }
  }

  // 2. Our own discovery.
  if (auto folder = setting(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", exe_name, false)) {
    runtime.user_data_override_ = *folder;
  }
  if (auto folder =
          setting(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", exe_name);
      folder && !folder->empty()) {
    std::wstring fixed = *folder;
    // A drive letter or a leading double backslash marks the folder as absolute; otherwise it is
    // taken from the program's folder, not the current directory: "rt" for C:\App\app.exe becomes
    // C:\App\rt.
    bool relative =
        !(fixed.size() >= 2 && (fixed[1] == L':' || (fixed[0] == L'\\' && fixed[1] == L'\\')));
    if (relative) fixed = exe_folder + L"\\" + fixed;
    while (!fixed.empty() && (fixed.back() == L'\\' || fixed.back() == L'/')) fixed.pop_back();
    runtime.runtime_folder_ = fixed;
    runtime.runtime_kind_ = 1;
    // A named folder is final: when the DLL is not in it, version_ stays empty and the installed
    // runtimes are not tried. A DLL without a readable version resource is reported by its
    // folder's name.
    if (file_exists(fixed + runtime_dll)) {
      runtime.version_ = file_version(fixed + runtime_dll).value_or(file_name_of(fixed));
    }
    return runtime;
  }

  std::wstring search_kind =
      setting(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", exe_name)
          .value_or(std::wstring());
  if (search_kind.empty()) {
    search_kind =
        setting(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", exe_name)
            .value_or(std::wstring());
  }
  std::wstring channels =
      setting(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", exe_name).value_or(std::wstring());
  // Channels form the outer loop, so a per-user Stable runtime is found before a per-machine Beta
  // one.
  for (int channel : channel_search_order(channels, search_kind == L"1")) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      // KEY_WOW64_32KEY selects the 32-bit registry view even in a 64-bit process.
      auto folder = registry_string(root, std::wstring(client_state_key) + channel_guid(channel),
                                    L"EBWebView", KEY_WOW64_32KEY);
      if (!folder || folder->empty()) continue;
      while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/'))
        folder->pop_back();
      // The last folder name is the version, which works only with the trailing slashes gone. An
      // entry may outlive its files, so the DLL is checked as well, and a failed check moves on to
      // the next root or channel.
      std::wstring version = file_name_of(*folder);
      if (!version_at_least(version, 86, 0, 616, 0) || !file_exists(*folder + runtime_dll))
        continue;
      runtime.runtime_folder_ = *folder;
      runtime.runtime_kind_ = 0;
      runtime.version_ = channel == 0 ? version
                                      : version + L" " +
                                            std::wstring(channel == 1   ? L"beta"
                                                         : channel == 2 ? L"dev"
                                                                        : L"canary");
      return runtime;
    }
  }
  return runtime;
}

std::string WebView2Runtime::description() const {
  if (loader_create_) return "WebView2Loader.dll";
  return "runtime folder " + to_utf8(runtime_folder_);
}

HRESULT WebView2Runtime::create_environment(
    const std::wstring& user_data_folder, abi::ICoreWebView2EnvironmentOptions* options,
    abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (!version_) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (loader_create_) {
    // An empty folder becomes null, which asks for the default. The user data override plays no
    // part here, because discover_for returned before reading it.
    return loader_create_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(),
                          options, handler);
  }
  std::wstring dll = runtime_folder_ + runtime_dll;
  // By full path; what it needs comes from its own folder, then the system folder, never the
  // application folder. Systems without these flags refuse them: then the older altered order.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  // Kept loaded for the life of the process.
  auto create = export_of<abi::CreateWebViewEnvironmentWithOptionsInternalFn>(
      module, abi::create_web_view_environment_with_options_internal);
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // An override from the environment or a policy wins over the folder the caller asked for.
  const std::wstring& folder = user_data_override_.empty() ? user_data_folder : user_data_override_;
  return create(TRUE, runtime_kind_, folder.empty() ? nullptr : folder.c_str(),
                reinterpret_cast<abi::Unknown*>(options), handler);
}

}  // namespace tavrolinde::backend::windows
