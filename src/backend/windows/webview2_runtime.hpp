#pragma once

// Finding the WebView2 runtime and creating its environment.
//
// When WebView2Loader.dll stands beside the executable, it is used as is. Otherwise our own
// discovery does what the loader documents: the environment overrides (WEBVIEW2_BROWSER_
// EXECUTABLE_FOLDER, WEBVIEW2_USER_DATA_FOLDER, WEBVIEW2_RELEASE_CHANNELS, WEBVIEW2_CHANNEL_
// SEARCH_KIND and its older name WEBVIEW2_RELEASE_CHANNEL_PREFERENCE), then the same settings
// as policy values in the registry, then the installed runtimes registered per channel (per
// machine, then per user), and loads the runtime's own EmbeddedBrowserWebView.dll.

#include <optional>
#include <string>
#include <vector>

#include "backend/windows/abi/webview2.hpp"
#include "backend/windows/com_ptr.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"
#include "core/base/result.hpp"

namespace tavrolinde::backend::windows {

class WebView2Runtime {
 public:
  // Looks once; cheap enough for start-up (a file check, a few registry reads).
  static WebView2Runtime discover();
  // The same search for the program at `program_path` (its folder for the loader, its file
  // name for the policy values): what the installer asks about the program it installs.
  static WebView2Runtime discover_for(const std::wstring& program_path);

  // The version of the runtime that would be used, or none: no runtime for this user.
  const std::optional<std::wstring>& version() const { return version_; }
  // "loader" or "runtime folder <path>", for error texts.
  std::string description() const;

  // Starts creating an environment; the handler is invoked later on this thread's message
  // loop. user_data_folder may be empty (the runtime's default).
  HRESULT create_environment(
      const std::wstring& user_data_folder, abi::ICoreWebView2EnvironmentOptions* options,
      abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  std::optional<std::wstring> version_;
  // Loader beside the executable.
  abi::CreateEnvironmentWithOptionsFn loader_create_ = nullptr;
  // Our own discovery.
  std::wstring runtime_folder_;
  int runtime_kind_ = 0;  // 0 installed, 1 fixed-version folder
  std::wstring user_data_override_;
};

// ---- the rules of our own discovery, separated from the registry and the file system ----------

// Release channels in the order the loader searches them: Stable (0), Beta, Dev, Canary (3).
// `channels` is the comma-separated list of WEBVIEW2_RELEASE_CHANNELS (empty: all; entries that
// are not 0 to 3 count as Stable); `least_stable_first` reverses the order.
std::vector<int> channel_search_order(const std::wstring& channels, bool least_stable_first);
// The ClientState registry GUID of a channel.
const wchar_t* channel_guid(int channel);
// "a.b.c.d" compared numerically; false for anything else.
bool version_at_least(const std::wstring& version, unsigned a, unsigned b, unsigned c, unsigned d);

}  // namespace tavrolinde::backend::windows
