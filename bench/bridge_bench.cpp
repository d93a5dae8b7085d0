// The message handler end to end for one request: reading the request, the key check, origin
// classification and access resolution, dispatch, and the answer (HTTP response or callback
// script). notify runs on the worker pool as in the program, so its figure includes the hand-off
// to a worker and back; the _Inline forms run it on the caller, which is the handler's own cost.
// The BM_ParseJson_ baselines read the same JSON text alone, in the same run, with the reader
// the bridge uses, so the handler's cost can be given as a multiple of parsing its body.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/base/names.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/json_reader.hpp"
#include "core/bridge/scripts.hpp"
#include "core/shell/assembly.hpp"

namespace {

using namespace tavrolinde;

constexpr std::string_view key = "rq?Ya0{FG%!cwLPxv.eW";

class NullPresenter : public platform::ToastPresenter {
 public:
  void show(platform::PreparedToast) override {}
};

// Counts evaluated scripts; the benchmark waits on the count.
class CountingWebView : public bridge::WebViewTarget {
 public:
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  bool alive() const override { return true; }
  void evaluate_script(std::string) override { answered.fetch_add(1, std::memory_order_release); }
  std::atomic<std::uint64_t> answered = 0;
};

struct Setup {
  // command_threads 0: every command runs on the caller, with no hand-off to a worker.
  explicit Setup(std::size_t command_threads = 2)
      : context(std::make_shared<const config::AppContext>(config::build_app_context())),
        assembly(
            {.invoke_key = std::string(key),
             .context = context,
             .script_platform = bridge::webview2_script_platform(),
             .toasts = std::make_shared<NullPresenter>(),
             .executable_path =
                 [] { return Result<std::string>(std::string(R"(C:\Apps\Tavrolinde\app.exe)")); },
             .command_threads = command_threads,
             // Room for every toast a run asks for: the figure is the handler's, not refusals'.
             .toast_limits = {.capacity = std::size_t{1} << 24}}),
        bridge(assembly.bridge()),
        webview(std::make_shared<CountingWebView>()) {}

  platform::BridgeHttpRequest post(std::string_view command, std::string body) const {
    platform::BridgeHttpRequest request;
    request.method = "POST";
    request.url = bridge::bridge_url_prefix(platform::BridgeAddressForm::localhost_subdomain) +
                  std::string(command);
    request.headers = {{"Content-Type", "application/json"},
                       {std::string(names::callback_header), "3127459871"},
                       {std::string(names::error_header), "1609316543"},
                       {std::string(names::invoke_key_header), std::string(key)},
                       {"Origin", "https://" + context->config.service_host}};
    request.body = std::make_unique<platform::BridgeBodyInMemory>(std::move(body));
    return request;
  }

  static std::string message(std::string_view command, std::string_view payload) {
    return R"({"cmd":")" + std::string(command) +
           R"(","callback":3127459871,"error":1609316543,"payload":)" + std::string(payload) +
           R"(,"options":{"headers":{}},")" + std::string(names::invoke_key_field) + R"(":")" +
           std::string(key) + R"("})";
  }

  std::shared_ptr<const config::AppContext> context;
  shell::BridgeAssembly assembly;
  bridge::Bridge& bridge;
  std::shared_ptr<CountingWebView> webview;
};

constexpr std::string_view notify_command = "plugin%3Anotification%7Cnotify";
constexpr std::string_view granted_command = "plugin%3Anotification%7Cis_permission_granted";
constexpr std::string_view notify_body =
    R"({"options":{"title":"Card moved","body":"Alex moved \"Quarterly plan\" to Done"}})";

void http_round_trip(benchmark::State& state, std::string_view command, std::string_view body,
                     std::size_t command_threads = 2) {
  Setup setup(command_threads);
  std::atomic<bool> ok = true;
  for (auto _ : state) {
    std::atomic<bool> answered = false;
    setup.bridge.handle_http(
        setup.post(command, std::string(body)),
        [&](platform::BridgeHttpResponse response) {
          const std::string* outcome = bridge::find_header(response.headers, names::outcome_header);
          if (response.status != 200 || outcome == nullptr || *outcome != "ok") ok = false;
          answered.store(true, std::memory_order_release);
        },
        setup.webview);
    while (!answered.load(std::memory_order_acquire)) {
    }
  }
  setup.assembly.wait_idle();
  if (!ok) state.SkipWithError("a request was not answered with a result");
}

void message_round_trip(benchmark::State& state, std::string_view command, std::string_view payload,
                        std::size_t command_threads = 2) {
  Setup setup(command_threads);
  const std::string source = "https://" + setup.context->config.service_host + "/board";
  const std::string text = setup.message(command, payload);
  std::uint64_t expected = 0;
  for (auto _ : state) {
    setup.bridge.handle_message(text, source, setup.webview);
    ++expected;
    while (setup.webview->answered.load(std::memory_order_acquire) < expected) {
    }
  }
  setup.assembly.wait_idle();
}

void parse_json(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto value = bridge::read_json(text);
    benchmark::DoNotOptimize(value);
    if (!value) state.SkipWithError("the text did not parse");
  }
}

void BM_Http_IsPermissionGranted(benchmark::State& state) {
  http_round_trip(state, granted_command, "{}");
}
void BM_Http_Notify(benchmark::State& state) {
  http_round_trip(state, notify_command, notify_body);
}
void BM_Message_IsPermissionGranted(benchmark::State& state) {
  message_round_trip(state, "plugin:notification|is_permission_granted", "{}");
}
void BM_Message_Notify(benchmark::State& state) {
  message_round_trip(state, "plugin:notification|notify", notify_body);
}

void BM_Http_Notify_Inline(benchmark::State& state) {
  http_round_trip(state, notify_command, notify_body, 0);
}
void BM_Message_Notify_Inline(benchmark::State& state) {
  message_round_trip(state, "plugin:notification|notify", notify_body, 0);
}

// Baselines: the JSON of each request above, parsed alone.
void BM_ParseJson_HttpNotifyBody(benchmark::State& state) {
  parse_json(state, notify_body);
}
void BM_ParseJson_MessageIsPermissionGranted(benchmark::State& state) {
  parse_json(state, Setup::message("plugin:notification|is_permission_granted", "{}"));
}
void BM_ParseJson_MessageNotify(benchmark::State& state) {
  parse_json(state, Setup::message("plugin:notification|notify", notify_body));
}

BENCHMARK(BM_ParseJson_HttpNotifyBody);
BENCHMARK(BM_ParseJson_MessageIsPermissionGranted);
BENCHMARK(BM_ParseJson_MessageNotify);
BENCHMARK(BM_Http_IsPermissionGranted);
BENCHMARK(BM_Http_Notify);
BENCHMARK(BM_Http_Notify_Inline);
BENCHMARK(BM_Message_IsPermissionGranted);
BENCHMARK(BM_Message_Notify);
BENCHMARK(BM_Message_Notify_Inline);

}  // namespace
