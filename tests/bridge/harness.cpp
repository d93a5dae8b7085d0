#include "harness.hpp"

#include <gtest/gtest.h>

#include "core/bridge/plugin.hpp"
#include "core/bridge/scripts.hpp"

namespace tavrolinde::bridge::testing {

// No response and no such header both give an empty optional; a header with an empty value gives
// an empty string.
std::optional<std::string> HttpOutcome::header(std::string_view name) const {
  const std::string* value = response ? find_header(response->headers, name) : nullptr;
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Members are initialised in the order the struct declares them; context and presenter must stay
// ahead of assembly, which reads both.
Harness::Harness(bool with_notification_plugin, std::shared_ptr<RecordingPresenter> toast_presenter,
                 notification::ToastQueueLimits toast_limits,
                 platform::ScriptPlatform script_platform)
    : context(std::make_shared<const config::AppContext>(config::build_app_context())),
      presenter(toast_presenter ? std::move(toast_presenter)
                                : std::make_shared<RecordingPresenter>()),
      webview(std::make_shared<RecordingWebView>("main", "main")),
      assembly(std::make_unique<shell::BridgeAssembly>(shell::BridgeInputs{
          .invoke_key = std::string(test_key),
          .context = context,
          .script_platform = script_platform,
          .toasts = presenter,
          .executable_path =
              [] { return Result<std::string>(R"(C:\Program Files\Tavrolinde\app.exe)"); },
          .notification_plugin = with_notification_plugin,
          .toast_limits = toast_limits})),
      bridge(&assembly->bridge()) {}

Harness::~Harness() {
  // Ends the assembly while the presenter and the context still exist.
  assembly.reset();
}

std::string Harness::origin() const {
  return "https://" + context->config.service_host;
}

platform::BridgeHttpRequest Harness::post(std::string_view command, std::string body) const {
  platform::BridgeHttpRequest request;
  request.method = "POST";
  // The command is appended as given, so a test can pass it already percent-encoded.
  request.url = bridge::bridge_url_prefix(platform::BridgeAddressForm::localhost_subdomain) +
                std::string(command);
  request.headers = {{"Content-Type", "application/json"},
                     {std::string(names::callback_header), "11"},
                     {std::string(names::error_header), "22"},
                     {std::string(names::invoke_key_header), std::string(test_key)},
                     {"Origin", origin()}};
  request.body = std::make_unique<platform::BridgeBodyInMemory>(std::move(body));
  return request;
}

HttpOutcome Harness::http(platform::BridgeHttpRequest request,
                          std::shared_ptr<WebViewTarget> target) {
  // The responder signals when it is called and, through a guard it owns, when it is destroyed.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int calls = 0;
    std::optional<platform::BridgeHttpResponse> response;
  };
  auto shared = std::make_shared<Shared>();
  struct Guard {
    std::shared_ptr<Shared> shared;
    ~Guard() {
      // The lock is released before the shared member is destroyed, so the mutex outlives its
      // unlocking.
      std::lock_guard lock(shared->mutex);
      shared->finished = true;
      shared->done.notify_all();
    }
  };
  auto guard = std::shared_ptr<Guard>(new Guard{shared});  // no temporary Guard to fire early
  // Copies of the responder share one guard, which fires when the last copy is gone.
  bridge->handle_http(
      std::move(request),
      [guard](platform::BridgeHttpResponse response) {
        std::lock_guard lock(guard->shared->mutex);
        ++guard->shared->calls;
        guard->shared->response = std::move(response);
      },
      target ? target : webview);
  // While this reference remained, the guard could not fire and the wait would run to its limit.
  guard.reset();
  std::unique_lock lock(shared->mutex);
  shared->done.wait_for(lock, std::chrono::seconds(30), [&] { return shared->finished; });
  EXPECT_TRUE(shared->finished) << "responder neither called nor released";
  // A second call would overwrite the first response unnoticed.
  EXPECT_LE(shared->calls, 1);
  return HttpOutcome{shared->response};
}

std::string Harness::message(std::string_view command, const nlohmann::json& payload,
                             std::string_view key, std::uint32_t callback,
                             std::uint32_t error) const {
  nlohmann::json message = {{"cmd", command},
                            {"callback", callback},
                            {"error", error},
                            {"payload", payload},
                            {"options", {{"headers", nlohmann::json::object()}}},
                            {std::string(names::invoke_key_field), key}};
  return message.dump();
}

nlohmann::json body_json(const HttpOutcome& outcome) {
  // Null is also the body of a successful notify, so tests that must tell them apart check the
  // response first.
  if (!outcome.response) return nullptr;
  // With exceptions off, a malformed body gives a discarded value instead of throwing.
  return nlohmann::json::parse(outcome.response->body, nullptr, false);
}

}  // namespace tavrolinde::bridge::testing
