#pragma once

// The main window's web view on WebView2: created inside the window's content host, with the
// settings, scripts, bridge interception and event handlers the core asks for.

#include <memory>

#include "backend/windows/abi/webview2.hpp"
#include "backend/windows/com_ptr.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

class Win32EventLoop;
class Win32Window;
class WebView2Runtime;

class WebView2View final : public WebView {
 public:
  // UI thread. Creates the environment and the web view in a new content host of the window
  // (pumping messages until the runtime has answered, at most options.creation_limit in all),
  // applies the settings, registers the scripts one after the other and the handlers, then
  // starts loading the start URL. `events` must outlive the web view. A failure part-way
  // leaves nothing behind: the controller is closed, the host's procedure restored and the
  // host destroyed.
  static Result<std::unique_ptr<WebView2View>> create(Win32Window& window,
                                                      const WebView2Runtime& runtime,
                                                      const WebViewOptions& options,
                                                      WebViewEvents& events, Win32EventLoop& loop);
  // UI thread. Closes the controller (if close() has not), then restores and destroys the host.
  ~WebView2View() override;

  void evaluate_script(std::string script) override;
  // UI thread.
  void reload() override;
  std::string current_url() override;
  // UI thread. Closes the controller and lets go of the runtime's objects: late events, bridge
  // answers and scripts find nothing from here on.
  void close() override;

  struct State;  // shared with the handlers, which hold it weakly

 private:
  explicit WebView2View(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tavrolinde::backend::windows
