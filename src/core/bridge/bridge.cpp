#include "core/bridge/bridge.hpp"

#include <exception>

#include "core/access/access.hpp"
#include "core/base/ascii.hpp"
#include "core/base/names.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/bridge/invoke_key.hpp"
#include "core/bridge/message_transport.hpp"
#include "core/bridge/rate_limited_line.hpp"
#include "core/bridge/ui_answer.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::bridge {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

struct CommandPath {
  std::string plugin;
  std::string command;
};

// "plugin:<name>|<command>[|...]": the name up to the first "|", the command up to a second.
CommandPath split_plugin_command(std::string_view command) {
  command.remove_prefix(plugin_prefix.size());
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return {std::string(command), {}};
  std::string_view rest = command.substr(bar + 1);
  return {std::string(command.substr(0, bar)), std::string(rest.substr(0, rest.find('|')))};
}

CommandResponse run_command(const Command& command, Invocation& call) {
  try {
    return command.handler(call);
  } catch (const std::exception& error) {
    return CommandResponse::reject_message("Command " + call.command_name +
                                           " failed: " + error.what());
  } catch (...) {
    return CommandResponse::reject_message("Command " + call.command_name + " failed");
  }
}

// The channel plug-in's fetch: large results would be parked under an id for the page to
// collect. This shell never parks anything, so a well-formed request finds no data.
CommandResponse channel_fetch(Invocation& call) {
  const std::string* id = find_header(call.headers, names::channel_id_header);
  if (id == nullptr || !text::parse_decimal_u32(*id)) {
    return CommandResponse::reject_message("missing channel id header");
  }
  return CommandResponse::reject_message("data not found");
}

Plugin channel_plugin() {
  Plugin plugin{std::string(names::channel_plugin), {}};
  const std::string_view fetch = names::channel_fetch_command;
  plugin.commands.emplace(std::string(fetch.substr(fetch.find('|') + 1)),
                          Command{channel_fetch, Execution::inline_on_caller});
  return plugin;
}

// Answers into the page by evaluating the callback script in the web view.
void deliver_by_script(WebViewTarget& webview, std::uint32_t callback, std::uint32_t error,
                       CommandResponse response) {
  std::string script;
  try {
    switch (response.kind()) {
      case CommandResponse::Kind::ok_json:
        script = callback_script(callback, response.data());
        break;
      case CommandResponse::Kind::ok_bytes:
        script = callback_script(callback, bytes_as_json_array(response.data()));
        break;
      case CommandResponse::Kind::rejection:
        script = callback_script(error, response.data());
        break;
    }
  } catch (const std::exception& failure) {
    script = callback_script(error, to_json_text(nlohmann::json(std::string(failure.what()))));
  }
  if (webview.alive()) webview.evaluate_script(std::move(script));
}

}  // namespace

struct Bridge::State {
  std::string invoke_key;
  std::shared_ptr<const access::AccessTables> access_tables;
  std::shared_ptr<WorkerPool> workers;
  platform::EventLoop* ui_loop = nullptr;
  platform::CallTransport transport = platform::CallTransport::host_messages;
  std::map<std::string, Plugin, std::less<>> plugins;
  // Any frame can send wrong keys as fast as it likes; standard error gets a bounded trickle.
  RateLimitedLine wrong_key_report{std::string(wrong_key_line), wrong_key_line_interval};
};

void Bridge::serve_keyed_request(const std::shared_ptr<State>& state_ptr, InvokeRequest request,
                                 Responder respond, std::shared_ptr<WebViewTarget> webview) {
  const State& state = *state_ptr;

  // The source URL is parsed once, here; the origin keeps the record for the URL Pattern
  // matches of the access check. An unparsable one classifies as a remote page that no pattern
  // matches.
  auto source = url::parse(request.source_url);
  const access::AccessTables* tables = state.access_tables.get();
  const access::RequestOrigin origin =
      source && tables != nullptr
          ? access::classify_origin(std::move(*source), *tables)
          : access::RequestOrigin::remote(source ? std::move(*source) : url::Url{});

  const std::string& command = request.command;
  if (access::access_check_covers(command, origin)) {
    const std::string window_label = webview ? webview->window_label() : std::string();
    const std::string webview_label = webview ? webview->label() : std::string();
    const bool allowed =
        tables != nullptr &&
        access::resolve_access(*tables, command, window_label, webview_label, origin).allowed();
    if (!allowed)
      return respond(CommandResponse::reject_message(access::not_allowed_message(command)));
  }

  if (!command.starts_with(plugin_prefix)) {
    // The application declares no commands of its own.
    return respond(CommandResponse::reject_message("Command " + command + " not found"));
  }
  CommandPath path = split_plugin_command(command);
  const auto plugin = state.plugins.find(path.plugin);
  if (plugin == state.plugins.end()) {
    return respond(CommandResponse::reject_message("plugin " + path.plugin + " not found"));
  }
  const auto handler = plugin->second.commands.find(path.command);
  if (handler == plugin->second.commands.end()) {
    return respond(CommandResponse::reject_message("Command " + path.command + " not found"));
  }

  Invocation call{std::move(request.command), std::move(path.plugin),     std::move(path.command),
                  std::move(request.body),    std::move(request.headers), std::move(webview)};
  const Command& target = handler->second;
  if (target.execution == Execution::inline_on_caller || !state.workers) {
    return respond(run_command(target, call));
  }
  // The state (and with it the command table) stays alive while the task is queued.
  state.workers->post(
      [state = state_ptr, &target, call = std::move(call), respond = std::move(respond)]() mutable {
        respond(run_command(target, call));
      });
}

Bridge::Bridge(std::string invoke_key, std::shared_ptr<const access::AccessTables> access_tables,
               std::shared_ptr<WorkerPool> workers, platform::EventLoop* ui_loop,
               platform::CallTransport transport)
    : state_(std::make_shared<State>()) {
  state_->transport = transport;
  state_->invoke_key = std::move(invoke_key);
  state_->access_tables = std::move(access_tables);
  state_->workers = std::move(workers);
  state_->ui_loop = ui_loop;
  register_plugin(channel_plugin());
}

Bridge::~Bridge() = default;

void Bridge::register_plugin(Plugin plugin) {
  std::string name = plugin.name;
  state_->plugins.insert_or_assign(std::move(name), std::move(plugin));
}

void Bridge::handle_http(platform::BridgeHttpRequest request,
                         platform::BridgeHttpResponder backend_responder,
                         std::shared_ptr<WebViewTarget> webview) {
  auto respond = answer_on_ui_thread(std::move(backend_responder), state_->ui_loop);
  // No call of the page scripts comes this way: whatever does is page code fetching the address
  // by hand, or something that took a request over on its way.
  if (state_->transport == platform::CallTransport::host_messages) {
    return respond(refused_response());
  }
  // A request the backend could not take in whole may lack any part, the method included.
  if (request.read_failure) return respond(text_failure_response(std::move(*request.read_failure)));
  if (request.method == "OPTIONS") return respond(preflight_response());
  if (request.method != "POST") return respond(method_not_allowed_response());
  if (webview == nullptr || !webview->alive()) {
    return respond(text_failure_response("failed to acquire webview reference"));
  }
  auto head = read_http_head(request);
  if (!head) return respond(text_failure_response(std::move(head).error().message));
  // Trust before work: nothing of the body of a request with a wrong key is read.
  if (!keys_equal(head->request.invoke_key, state_->invoke_key)) {
    state_->wrong_key_report.report();
    return respond(refused_response());
  }
  auto form = body_form(head->content_type);
  if (!form) return respond(text_failure_response(std::move(form).error().message));

  auto serve = [state = state_, call = std::move(head->request), form = *form, respond,
                webview](platform::BridgeBodyRead read) mutable {
    using Outcome = platform::BridgeBodyRead::Outcome;
    if (read.outcome == Outcome::too_large) {
      return respond(text_failure_response(request_too_large_text()));
    }
    if (read.outcome == Outcome::unreadable) {
      return respond(text_failure_response(std::move(read.data)));
    }
    auto body = read_http_body(form, std::move(read.data));
    if (!body) return respond(text_failure_response(std::move(body).error().message));
    call.body = std::move(*body);
    serve_keyed_request(
        state, std::move(call),
        [respond](CommandResponse response) {
          respond(command_http_response(std::move(response)));
        },
        std::move(webview));
  };
  // Every call the page scripts send has a body ("{}" at least); one without is not read as a
  // call without arguments.
  if (!request.body) return respond(text_failure_response("the request carried no body"));
  request.body->read(max_request_bytes, std::move(serve));
}

void Bridge::handle_message(std::string message, std::string source_url,
                            std::shared_ptr<WebViewTarget> webview) {
  if (webview == nullptr || !webview->alive()) return;
  if (message.size() > max_request_bytes) {
    return webview->evaluate_script(console_error_script(request_too_large_text()));
  }
  // Trust before work: the key is read before anything else of the message is parsed.
  auto key = find_message_key(message);
  if (!key) return webview->evaluate_script(console_error_script(key.error().message));
  if (!keys_equal(*key, state_->invoke_key)) return state_->wrong_key_report.report();

  auto parsed = read_host_message(message);
  if (!parsed) return webview->evaluate_script(console_error_script(parsed.error().message));
  InvokeRequest& request = parsed->request;
  request.source_url = std::move(source_url);
  const std::uint32_t callback = request.callback;
  const std::uint32_t error = request.error_callback;
  // The page marks requests sent after the custom scheme failed. Results that would take the
  // channel path are delivered through the callback id in either case (nothing here returns
  // such results), so the mark does not change the delivery.
  std::weak_ptr<WebViewTarget> target = webview;
  serve_keyed_request(
      state_, std::move(request),
      [target, callback, error](CommandResponse response) {
        if (auto live = target.lock())
          deliver_by_script(*live, callback, error, std::move(response));
      },
      std::move(webview));
}

}  // namespace tavrolinde::bridge
