// Scripts for the page arrive from any thread and run on the UI thread only while the web view
// exists.
#include "core/shell/webview_target.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fake_platform.hpp"

namespace tavrolinde::shell {
namespace {

using testing::FakeEventLoop;
using testing::FakeWebView;
using testing::Log;

struct NoEvents final : platform::WebViewEvents {
  platform::NavigationDecision on_navigation_starting(std::string_view) override {
    return platform::NavigationDecision::allow;
  }
  platform::NavigationDecision on_new_window_requested(std::string_view) override {
    return platform::NavigationDecision::cancel;
  }
  void on_bridge_request(platform::BridgeHttpRequest, platform::BridgeHttpResponder) override {}
  void on_web_message(std::string, std::string) override {}
  void on_close_requested() override {}
  void on_process_failed(platform::ProcessFailure) override {}
};

struct Fixture {
  Log log;
  FakeEventLoop loop{log};
  NoEvents events;
  bool alive = false;
  std::vector<std::string> evaluated;
  FakeWebView view{log, {}, events, &alive, &evaluated};
  std::shared_ptr<MainWebViewTarget> target = std::make_shared<MainWebViewTarget>(loop, "main");
};

TEST(MainWebViewTarget, ScriptsFromAnyThreadRunOnTheUiThreadInOrder) {
  Fixture f;
  EXPECT_EQ(f.target->label(), "main");
  EXPECT_EQ(f.target->window_label(), "main");
  EXPECT_FALSE(f.target->alive());
  f.target->evaluate_script("before attach");  // no web view yet: dropped
  f.target->attach(f.view);
  EXPECT_TRUE(f.target->alive());
  std::thread worker([&] { f.target->evaluate_script("from a worker"); });
  worker.join();
  f.target->evaluate_script("from the UI thread");
  EXPECT_TRUE(f.evaluated.empty()) << "ran before the UI thread took the task";
  while (f.loop.run_one_task()) {
  }
  EXPECT_EQ(f.evaluated, (std::vector<std::string>{"from a worker", "from the UI thread"}));
}

TEST(MainWebViewTarget, QueuedScriptsAreDroppedOnceTheWebViewIsGone) {
  // Detached while the script waits in the queue.
  {
    Fixture f;
    f.target->attach(f.view);
    f.target->evaluate_script("late");
    f.target->detach();
    EXPECT_FALSE(f.target->alive());
    f.target->evaluate_script("after detach");
    EXPECT_EQ(f.loop.queued(), 1u);
    while (f.loop.run_one_task()) {
    }
    EXPECT_TRUE(f.evaluated.empty());
  }
  // The target itself released while the script waits (the sanitizer build sees any use).
  {
    Fixture f;
    f.target->attach(f.view);
    f.target->evaluate_script("late");
    f.target->detach();
    f.target.reset();
    while (f.loop.run_one_task()) {
    }
    EXPECT_TRUE(f.evaluated.empty());
  }
  // The loop is gone: nothing queued, nothing kept.
  {
    Fixture f;
    f.target->attach(f.view);
    f.loop.gone = true;
    f.target->evaluate_script("no loop");
    EXPECT_EQ(f.loop.queued(), 0u);
  }
}

}  // namespace
}  // namespace tavrolinde::shell
