#pragma once

// The web view a request came from, as the bridge sees it. The shell implements it for the
// main web view (shell/webview_target.hpp), tools and tests their own. The bridge holds it by
// shared pointer so that a command finishing on a worker can still ask whether the web view
// exists before answering into it.

#include <string>

namespace tavrolinde::bridge {

class WebViewTarget {
 public:
  virtual ~WebViewTarget() = default;
  virtual std::string label() const = 0;
  virtual std::string window_label() const = 0;
  // Any thread. False once the web view has been destroyed.
  virtual bool alive() const = 0;
  // Any thread. Queues the script for the web view's current document, to run on the UI
  // thread; silently does nothing once the web view is gone. The outcome is not reported.
  virtual void evaluate_script(std::string script) = 0;
};

}  // namespace tavrolinde::bridge
