// The web view's bridge traffic reaches the bridge with this process's invoke key, the
// context's access tables and the backend's toast presenter, and answers come back through
// the UI thread.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/base/names.hpp"
#include "core/bridge/invoke_key.hpp"
#include "core/shell/shell.hpp"
#include "fake_platform.hpp"

namespace tavrolinde::shell {
namespace {

using testing::FakePlatform;

std::string fake_invoke_key() {
  std::array<std::uint8_t, bridge::invoke_key_bytes> drawn{};
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<std::uint8_t>(0xA0 + i);
  return bridge::invoke_key_from_bytes(drawn);
}

std::optional<std::string> header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

platform::BridgeHttpRequest notify_request(std::string key) {
  platform::BridgeHttpRequest request;
  request.method = "POST";
  request.url = "http://ipc.localhost/plugin%3Anotification%7Cnotify";
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", "https://tavrolinde.com"},
                     {std::string(names::callback_header), "1"},
                     {std::string(names::error_header), "2"},
                     {std::string(names::invoke_key_header), std::move(key)}};
  request.body = std::make_unique<platform::BridgeBodyInMemory>(
      R"({"options":{"title":"Standup","body":"in 5 minutes"}})");
  return request;
}

// Runs the UI thread's queued work until `done` holds; false if it still does not after a
// generous while (the answer never came).
bool run_loop_until(FakePlatform& platform, const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!platform.loop.run_one_task()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ShellBridge, RequestsAndMessagesFromTheWebViewReachTheBridge) {
  FakePlatform platform;
  std::optional<platform::BridgeHttpResponse> preflight, notified, wrong_key;
  platform.loop.actions = {[&] {
    platform::WebViewEvents& events = platform.webview->events;
    events.on_bridge_request({"OPTIONS", "http://ipc.localhost/x", {}, nullptr, std::nullopt},
                             [&](platform::BridgeHttpResponse r) { preflight = std::move(r); });
    events.on_bridge_request(notify_request(fake_invoke_key()),
                             [&](platform::BridgeHttpResponse r) { notified = std::move(r); });
    events.on_bridge_request(notify_request("0000000000000000000"),
                             [&](platform::BridgeHttpResponse r) { wrong_key = std::move(r); });
    // A message that is not JSON is answered with a console error in the page, evaluated on
    // the UI thread.
    events.on_web_message("{not json", "https://tavrolinde.com/board");
  }};
  // The notify answer comes back from a worker through the UI thread's queue.
  platform.loop.actions.push_back([&] {
    EXPECT_TRUE(run_loop_until(platform, [&] { return notified.has_value(); }));
    platform.tray->choose("quit");
  });
  EXPECT_EQ(run_shell(platform), 0);

  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 200);
  ASSERT_TRUE(notified);
  EXPECT_EQ(notified->status, 200);
  EXPECT_EQ(header(notified->headers, names::outcome_header), "ok");
  ASSERT_TRUE(wrong_key);
  EXPECT_EQ(wrong_key->status, 403);
  EXPECT_EQ(wrong_key->body, "request refused");
  // The application let its workers finish before run_shell returned.
  const auto shown = platform.toasts->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Standup");
  EXPECT_EQ(shown[0].body, "in 5 minutes");
  ASSERT_EQ(platform.webview_evaluated.size(), 1u);
  EXPECT_TRUE(platform.webview_evaluated[0].starts_with("console.error("));
}

TEST(ShellBridge, NotifyIsAnsweredWhileEarlierToastsAreStillBeingShown) {
  FakePlatform platform;
  std::vector<platform::BridgeHttpResponse> answers;
  bool all_answered = false;
  platform.loop.actions = {[&] {
    platform.toasts->hold();
    for (std::size_t sent = 1; sent <= 4; ++sent) {
      platform.webview->events.on_bridge_request(
          notify_request(fake_invoke_key()),
          [&](platform::BridgeHttpResponse r) { answers.push_back(std::move(r)); });
      all_answered = run_loop_until(platform, [&] {
        return answers.size() == sent &&
               platform.toasts->showing() + platform.toasts->shown().size() >= 1;
      });
      if (!all_answered) break;
    }
    platform.toasts->release();
  }};
  platform.loop.actions.push_back([&] { platform.tray->choose("quit"); });
  EXPECT_EQ(run_shell(platform), 0);

  EXPECT_TRUE(all_answered) << "answered " << answers.size() << " of 4 while toasts were held";
  for (const auto& answer : answers) EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(platform.toasts->shown().size(), answers.size());
}

}  // namespace
}  // namespace tavrolinde::shell
