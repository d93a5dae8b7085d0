#pragma once

// What the web view's event handlers share, and the handler groups registered by
// WebView2View::create: navigation (navigation, new windows, window.close()) and bridge requests
// (reading and answering). UI thread only.

#include <memory>
#include <string>

#include "backend/windows/abi/webview2.hpp"
#include "backend/windows/com_objects.hpp"
#include "backend/windows/com_ptr.hpp"
#include "backend/windows/event_loop.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/unique_handle.hpp"
#include "backend/windows/webview2_view.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

// Everything the handlers need. Handlers hold it weakly: once the web view is destroyed,
// late events and late bridge answers find nothing and do nothing.
struct WebView2View::State {
  Win32EventLoop* loop = nullptr;
  WebViewEvents* events = nullptr;
  HWND host = nullptr;
  ComPtr<abi::ICoreWebView2Environment> environment;
  ComPtr<abi::ICoreWebView2Controller> controller;
  ComPtr<abi::ICoreWebView2> web_view;
  WNDPROC host_proc = nullptr;  // the host's own procedure, which ours forwards to
};

inline std::string co_string(CoTaskString& text) {
  return to_utf8(text.get());
}

// webview2_navigation.cpp: NavigationStarting, NewWindowRequested, WindowCloseRequested,
// ProcessFailed.
Result<void> register_navigation_handlers(const std::weak_ptr<WebView2View::State>& weak,
                                          abi::ICoreWebView2* web_view);

// webview2_bridge_requests.cpp: the bridge filter and WebResourceRequested.
Result<void> register_bridge_handler(const std::weak_ptr<WebView2View::State>& weak,
                                     abi::ICoreWebView2* web_view);

}  // namespace tavrolinde::backend::windows
