// bridge-test-host: the shell's bridge core behind a small HTTP server on 127.0.0.1, so that a
// real browser can drive it. Test-only; never part of the product.
//
// A browser started with --host-resolver-rules="MAP ipc.localhost 127.0.0.1:<port>" sends its
// bridge requests (http://ipc.localhost/<command>) here; they go to the bridge's custom-scheme
// handler. Every other host name reaches the test routes:
//
//   GET  /scripts                the rendered initialization scripts, JSON array (the WebView2
//                                form, or the WebKitGTK form with --scripts-for webkit)
//   POST /message?view=<id>      a host message; header X-Test-Document: the posting document
//   POST /messages               host messages in posting order: [{"view", "document", "message"}]
//   GET  /evaluate?view=<id>     long poll: scripts the bridge evaluates in that view, JSON array
//   POST /control/webview        body "gone" or "alive": whether the web view still exists
//   POST /echo                   answers the body unchanged (a plain same-machine endpoint)
//   GET  anything else           a blank test page; ?csp=self forbids connections elsewhere
//
// On start it prints one JSON line on standard output: the port, the invoke key, the header
// names, the message form's key field and the toast log (one JSON line per prepared toast).

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/base/names.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/invoke_key.hpp"
#include "core/bridge/scripts.hpp"
#include "core/config/app_context.hpp"
#include "core/notification/toast.hpp"
#include "core/notification/toast_xml.hpp"
#include "core/shell/assembly.hpp"
#include "http_server.hpp"

namespace tavrolinde::test_host {
namespace {

using nlohmann::json;

// Appends one JSON line per prepared toast, with the document Windows would be given.
class RecordingPresenter final : public platform::ToastPresenter {
 public:
  explicit RecordingPresenter(std::string path) : path_(std::move(path)) {}
  void show(platform::PreparedToast toast) override {
    json line = {{"title", toast.title},
                 {"body", toast.body},
                 {"sound", toast.sound ? json(*toast.sound) : json(nullptr)},
                 {"identity", toast.app_identity ? json(*toast.app_identity) : json(nullptr)},
                 {"xml", notification::toast_xml(toast, windows_major_version)}};
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::app);
    out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }

 private:
  static constexpr unsigned windows_major_version = 10;
  std::mutex mutex_;
  std::string path_;
};

// One browser tab. Scripts the bridge evaluates wait here until the tab's page polls for them.
class TestWebView final : public bridge::WebViewTarget,
                          public std::enable_shared_from_this<TestWebView> {
 public:
  explicit TestWebView(HttpServer& server) : server_(server) {}
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  bool alive() const override { return alive_; }
  void set_alive(bool alive) { alive_ = alive; }

  void evaluate_script(std::string script) override {
    server_.post([self = shared_from_this(), script = std::move(script)]() mutable {
      self->scripts_.push_back(std::move(script));
      self->deliver();
    });
  }

  // Loop thread. A newer poll replaces an older one (the tab navigated).
  void poll(Reply reply) {
    poller_.emplace(std::move(reply));
    if (!scripts_.empty()) deliver();
  }

 private:
  void deliver() {
    if (!poller_) return;
    json batch = json::array();
    for (auto& script : scripts_) batch.push_back(std::move(script));
    scripts_.clear();
    (*poller_)({200,
                {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                batch.dump(-1, ' ', false, json::error_handler_t::replace)});
    poller_.reset();
  }

  HttpServer& server_;
  std::atomic<bool> alive_{true};
  std::deque<std::string> scripts_;
  std::optional<Reply> poller_;
};

// The bridge's view of a streamed body: read only when the bridge asks for it.
class StreamedBody final : public platform::BridgeRequestBody {
 public:
  explicit StreamedBody(std::unique_ptr<BodyStream> stream) : stream_(std::move(stream)) {}
  void read(std::size_t limit, Done done) override {
    stream_->read(limit, [done = std::move(done)](std::optional<std::string> body) {
      using Outcome = platform::BridgeBodyRead::Outcome;
      if (!body) return done({Outcome::too_large, {}});
      done({Outcome::complete, std::move(*body)});
    });
  }

 private:
  std::unique_ptr<BodyStream> stream_;
};

struct Options {
  std::uint16_t port = 0;
  std::string toast_log;
  std::string executable = "C:\\Program Files\\Tavrolinde\\tavrolinde-desktop.exe";
  bool exit_with_stdin = false;
  platform::ScriptPlatform script_platform = bridge::webview2_script_platform();
};

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--toast-log" && has_value) {
      options.toast_log = argv[++i];
    } else if (arg == "--executable" && has_value) {
      options.executable = argv[++i];
    } else if (arg == "--exit-with-stdin") {
      options.exit_with_stdin = true;
    } else if (arg == "--scripts-for" && has_value && std::string_view(argv[i + 1]) == "webkit") {
      options.script_platform = bridge::webkit_script_platform();
      ++i;
    } else if (arg == "--scripts-for" && has_value && std::string_view(argv[i + 1]) == "webview2") {
      ++i;
    } else if (arg == "--scripts-for" && has_value && std::string_view(argv[i + 1]) == "requests") {
      // The Linux form's sender, whose calls travel as requests, at an http address a browser
      // without the Linux program's own scheme can reach: the request transport in Chromium.
      options.script_platform = bridge::webkit_script_platform();
      options.script_platform.address_form = platform::BridgeAddressForm::localhost_subdomain;
      ++i;
    } else {
      return fail(
          "usage: bridge-test-host [--port N] [--toast-log FILE] [--executable PATH] "
          "[--scripts-for webview2|webkit|requests] [--exit-with-stdin]");
    }
  }
  if (options.toast_log.empty()) {
    char name[] = "/tmp/bridge-test-host-toasts-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return fail(std::string("cannot create the toast log: ") + std::strerror(errno));
    ::close(fd);
    options.toast_log = name;
  }
  return options;
}

std::string_view query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return pair.substr(key.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool is_bridge_host(const HttpRequest& request) {
  const std::string* host = request.header("Host");
  if (host == nullptr) return false;
  std::string_view name = *host;
  return name.substr(0, name.find(':')) == std::string(names::bridge_scheme) + ".localhost";
}

// Its first script records what page script finds before any of its own has run.
constexpr std::string_view test_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test page</title>
<script>
  window.firstScriptSaw = {
    shell: window.__tavrolindeShell,
    invoke: typeof (window.__tavrolindeBridge && window.__tavrolindeBridge.invoke),
    permission: typeof Notification === 'function' ? Notification.permission : null,
  };
</script></head>
<body><p>bridge test page</p></body></html>
)";

// A service worker that records every request of the pages it controls (URL, method, headers,
// body) and posts the records to whoever sends it a message. It answers nothing itself: each
// request goes on as it would without it.
constexpr std::string_view recording_worker = R"(
var seen = [];
self.addEventListener('install', function () { self.skipWaiting(); });
self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', function (event) {
  var request = event.request;
  var entry = { url: request.url, method: request.method, headers: [] };
  request.headers.forEach(function (value, name) { entry.headers.push([name, value]); });
  seen.push(entry);
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    request.clone().text().then(function (body) { entry.body = body; }, function () {});
  }
});
self.addEventListener('message', function (event) { event.source.postMessage(seen); });
)";

class TestHost {
 public:
  TestHost(HttpServer& server, std::shared_ptr<shell::BridgeAssembly> assembly, json scripts)
      : server_(server), assembly_(std::move(assembly)), scripts_(scripts.dump()) {
    default_view_ = std::make_shared<TestWebView>(server_);
  }

  void handle(HttpRequest request, Reply reply) {
    if (is_bridge_host(request)) {
      ++bridge_requests_;
      platform::BridgeHttpRequest bridge_request{
          .method = std::move(request.method),
          .url = bridge::bridge_url_prefix(platform::BridgeAddressForm::localhost_subdomain) +
                 request.target.substr(1),
          .headers = std::move(request.headers),
          .body =
              request.stream ? std::make_unique<StreamedBody>(std::move(request.stream)) : nullptr,
          .read_failure = std::nullopt};
      assembly_->bridge().handle_http(
          std::move(bridge_request),
          [reply](platform::BridgeHttpResponse response) {
            reply({response.status, std::move(response.headers), std::move(response.body)});
          },
          default_view_);
      return;
    }
    const std::string_view path = request.path();
    if (request.method == "GET" && path == "/scripts") {
      reply({200, {{"Content-Type", "application/json"}}, scripts_});
    } else if (request.method == "POST" && path == "/message") {
      const std::string* document = request.header("X-Test-Document");
      assembly_->bridge().handle_message(std::move(request.body),
                                         document ? *document : std::string(),
                                         view(query_value(request.query(), "view")));
      reply({204, {}, {}});
    } else if (request.method == "POST" && path == "/messages") {
      post_messages(request.body, reply);
    } else if (request.method == "GET" && path == "/evaluate") {
      view(query_value(request.query(), "view"))->poll(std::move(reply));
    } else if (request.method == "POST" && path == "/control/webview") {
      const bool alive = request.body != "gone";
      default_view_->set_alive(alive);
      for (auto& [id, target] : views_) target->set_alive(alive);
      reply({204, {}, {}});
    } else if (request.method == "GET" && path == "/recording-worker.js") {
      reply({200,
             {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-store"}},
             std::string(recording_worker)});
    } else if (request.method == "GET" && path == "/stats") {
      // How many requests reached the bridge address, whatever became of them.
      reply({200,
             {{"Content-Type", "application/json"}},
             json{{"bridgeRequests", bridge_requests_}}.dump()});
    } else if (request.method == "POST" && path == "/echo") {
      reply({200, {{"Content-Type", "text/plain"}}, std::move(request.body)});
    } else if (request.method == "GET") {
      HeaderList headers{{"Content-Type", "text/html; charset=utf-8"},
                         {"Cache-Control", "no-store"}};
      if (query_value(request.query(), "csp") == "self") {
        headers.emplace_back("Content-Security-Policy", "connect-src 'self'");
      }
      reply({200, std::move(headers), std::string(test_page)});
    } else {
      reply({404, {{"Content-Type", "text/plain"}}, "not found"});
    }
  }

 private:
  // A batch of host messages in posting order: [{"view", "document", "message"}, ...].
  void post_messages(const std::string& body, const Reply& reply) {
    const json batch = json::parse(body, nullptr, false);
    if (!batch.is_array()) {
      reply({400, {{"Content-Type", "text/plain"}}, "expected a JSON array"});
      return;
    }
    for (const json& item : batch) {
      if (!item.is_object() || !item.value("message", json()).is_string()) continue;
      assembly_->bridge().handle_message(item["message"].get<std::string>(),
                                         item.value("document", ""), view(item.value("view", "")));
    }
    reply({204, {}, {}});
  }

  std::shared_ptr<TestWebView> view(std::string_view id) {
    auto& slot = views_[std::string(id)];
    if (!slot) slot = std::make_shared<TestWebView>(server_);
    return slot;
  }

  HttpServer& server_;
  std::shared_ptr<shell::BridgeAssembly> assembly_;
  std::string scripts_;
  std::shared_ptr<TestWebView> default_view_;
  std::map<std::string, std::shared_ptr<TestWebView>> views_;
  std::uint64_t bridge_requests_ = 0;
};

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << options.error().message << '\n';
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  auto key = bridge::make_invoke_key([](std::span<std::uint8_t> out) -> Result<void> {
    std::size_t filled = 0;
    while (filled < out.size()) {
      const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::strerror(errno));
      filled += static_cast<std::size_t>(n);
    }
    return {};
  });
  if (!key) {
    std::cerr << "bridge-test-host: " << key.error().message << '\n';
    return 1;
  }

  std::unique_ptr<HttpServer> server;
  std::unique_ptr<TestHost> host;
  // Bridge requests go to the bridge at their head, as a web view hands them over; the bridge
  // reads the body only when it serves the request.
  auto listening = HttpServer::listen(
      options->port,
      [&host](HttpRequest request, Reply reply) {
        host->handle(std::move(request), std::move(reply));
      },
      [](const HttpRequest& head) { return is_bridge_host(head); });
  if (!listening) {
    std::cerr << "bridge-test-host: " << listening.error().message << '\n';
    return 1;
  }
  server = std::move(*listening);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());

  // The test pages are the front end: they classify as local, like the board page in the shell.
  auto context = std::make_shared<config::AppContext>(config::build_app_context());
  context->config.front_end_url = origin + "/";
  context->config.board_url = origin + "/board";

  const std::string executable = options->executable;
  auto assembly = std::make_shared<shell::BridgeAssembly>(shell::BridgeInputs{
      .invoke_key = *key,
      .context = context,
      .script_platform = options->script_platform,
      .toasts = std::make_shared<RecordingPresenter>(options->toast_log),
      .executable_path = [executable]() -> Result<std::string> { return executable; }});
  json scripts = json::array();
  for (auto& script : assembly->page_scripts().for_webview("main", "main")) {
    scripts.push_back(std::move(script));
  }
  host = std::make_unique<TestHost>(*server, assembly, std::move(scripts));

  const json ready = {
      {"port", server->port()},
      {"origin", origin},
      {"invokeKey", *key},
      {"headers",
       {{"callback", names::callback_header},
        {"error", names::error_header},
        {"invokeKey", names::invoke_key_header},
        {"outcome", names::outcome_header},
        {"channel", names::channel_id_header}}},
      {"invokeKeyField", names::invoke_key_field},
      {"toastLog", options->toast_log},
  };
  std::cout << ready.dump() << std::endl;

  server->run(options->exit_with_stdin);
  assembly->wait_idle();
  return 0;
}

}  // namespace
}  // namespace tavrolinde::test_host

int main(int argc, char** argv) {
  return tavrolinde::test_host::run(argc, argv);
}
