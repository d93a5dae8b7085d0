#pragma once

// The page bridge's shell side: the custom-scheme transport, the host-message transport and the
// message handler both end in (origin, invoke key, access check, dispatch).
//
// Threading: handle_http and handle_message are called on the UI thread, as the web view
// delivers. Commands marked Execution::worker run on the worker pool; whichever thread a
// command ends on, a backend's BridgeHttpResponder is called and released on the UI thread
// (see ui_answer.hpp), and answers by script go through WebViewTarget::evaluate_script.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/access/tables.hpp"
#include "core/bridge/command.hpp"
#include "core/bridge/plugin.hpp"
#include "core/bridge/webview_target.hpp"
#include "core/bridge/worker_pool.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

// The largest request the bridge takes, a custom-scheme body or a host message, on every
// platform: 1 MiB. What the commands need is a notification's options (a title and a body of a
// few hundred characters, a handful of small fields), a few kilobytes at most; the limit leaves
// room for long texts and bounds what a page can make the UI thread read and parse.
inline constexpr std::size_t max_request_bytes = 1024u * 1024;

// One call, the same record for both transports.
struct InvokeRequest {
  std::string command;
  std::uint32_t callback = 0;        // page-side callback id that receives a result
  std::uint32_t error_callback = 0;  // page-side callback id that receives a rejection
  std::string source_url;  // custom scheme: the Origin header; messages: the document's URL
  Body body;
  platform::Headers headers;
  std::string invoke_key;
};

// One-shot; called at most once, from any thread. Dropping it uncalled means "no answer".
using Responder = std::function<void(CommandResponse)>;

class Bridge {
 public:
  // The access tables decide which command a page may run. The worker pool runs
  // Execution::worker commands (none: every command runs on the caller). ui_loop is the loop
  // whose thread calls handle_http; answers to the custom scheme return to it. Null where
  // there is no such loop (tools, benchmarks, fuzzers): answers are then given on whichever
  // thread the command ends. The channel plug-in is registered here. transport is how the
  // page scripts carry calls on this platform (ScriptPlatform::call_transport).
  Bridge(std::string invoke_key, std::shared_ptr<const access::AccessTables> access_tables,
         std::shared_ptr<WorkerPool> workers, platform::EventLoop* ui_loop,
         platform::CallTransport transport);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Before the first request. A later plug-in of the same name replaces the earlier one.
  void register_plugin(Plugin plugin);

  // A request on the bridge scheme. webview is null or !alive() when the web view is gone.
  // Where calls travel as host messages only, every request gets the one fixed refusal at once,
  // nothing of it read. Otherwise the head is checked first (method, web view, headers), then
  // the invoke key: a request with a wrong key gets the same refusal and its body is never read.
  // Only then is the body read (at most max_request_bytes) and parsed; a request without a body
  // is a failure, never a call without arguments.
  void handle_http(platform::BridgeHttpRequest request, platform::BridgeHttpResponder respond,
                   std::shared_ptr<WebViewTarget> webview);

  // A string posted on the host message channel, with the URL of the posting document. The key
  // is read first, without parsing the rest (find_message_key); a wrong key drops the message.
  void handle_message(std::string message, std::string source_url,
                      std::shared_ptr<WebViewTarget> webview);

 private:
  struct State;
  // The message handler both transports end in, once the key was found right: origin, access
  // check, dispatch.
  static void serve_keyed_request(const std::shared_ptr<State>& state, InvokeRequest request,
                                  Responder respond, std::shared_ptr<WebViewTarget> webview);

  std::shared_ptr<State> state_;
};

}  // namespace tavrolinde::bridge
