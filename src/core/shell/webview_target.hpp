#pragma once

// The main window's web view as the bridge sees it. Script evaluation requested from any
// thread is posted to the UI thread; the posted task holds only a weak reference, and the web
// view pointer is cleared (on the UI thread) before the web view is destroyed, so a script
// that arrives late finds nothing and is dropped. Nothing is leaked when the loop discards
// the task.

#include <atomic>
#include <memory>
#include <string>

#include "core/bridge/webview_target.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

class MainWebViewTarget final : public bridge::WebViewTarget,
                                public std::enable_shared_from_this<MainWebViewTarget> {
 public:
  MainWebViewTarget(platform::EventLoop& loop, std::string label);

  std::string label() const override { return label_; }
  std::string window_label() const override { return label_; }
  bool alive() const override { return alive_.load(std::memory_order_acquire); }
  void evaluate_script(std::string script) override;

  // UI thread: the web view exists from attach() until detach().
  void attach(platform::WebView& view);
  void detach();

 private:
  platform::EventLoop& loop_;
  const std::string label_;
  std::atomic<bool> alive_{false};
  platform::WebView* view_ = nullptr;  // UI thread only
};

}  // namespace tavrolinde::shell
