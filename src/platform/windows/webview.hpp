#pragma once

// The main window's web view on WebView2: created inside the window's content host, with the
// settings, scripts, bridge interception and event handlers the core asks for.

#include <memory>

#include "core/platform/platform.hpp"
#include "platform/windows/abi/webview2.hpp"
#include "platform/windows/com_ptr.hpp"
#include "platform/windows/win32.hpp"

namespace tavrolinde::platform::windows {

class Win32EventLoop;
class Win32Window;
class WebView2Runtime;

class WebView2WebView final : public WebView {
 public:
  // UI thread. Creates the environment and the web view (pumping messages until the runtime
  // has answered), applies the settings, registers the scripts one after the other and the
  // handlers, then starts loading the start URL. `events` must outlive the web view.
  static Result<std::unique_ptr<WebView2WebView>> create(Win32Window& window,
                                                         const WebView2Runtime& runtime,
                                                         const WebViewOptions& options,
                                                         WebViewEvents& events,
                                                         Win32EventLoop& loop);
  ~WebView2WebView() override;

  // Any thread: from another thread the script is posted to the UI thread.
  void evaluate_script(std::string script) override;

  struct State;  // shared with the handlers, which hold it weakly

 private:
  explicit WebView2WebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tavrolinde::platform::windows
