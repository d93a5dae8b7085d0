#include "core/shell/webview_target.hpp"

#include <utility>

namespace tavrolinde::shell {

MainWebViewTarget::MainWebViewTarget(platform::EventLoop& loop, std::string label)
    : loop_(loop), label_(std::move(label)) {}

void MainWebViewTarget::evaluate_script(std::string script) {
  if (!alive()) return;
  std::weak_ptr<MainWebViewTarget> token = weak_from_this();
  // When the loop is gone the task is destroyed unrun, which is what "gone" means.
  (void)loop_.post([token = std::move(token), script = std::move(script)]() mutable {
    if (auto target = token.lock(); target && target->view_) {
      target->view_->evaluate_script(std::move(script));
    }
  });
}

void MainWebViewTarget::attach(platform::WebView& view) {
  view_ = &view;
  alive_.store(true, std::memory_order_release);
}

void MainWebViewTarget::detach() {
  alive_.store(false, std::memory_order_release);
  view_ = nullptr;
}

}  // namespace tavrolinde::shell
