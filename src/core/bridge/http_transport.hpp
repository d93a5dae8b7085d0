#pragma once

// The custom-scheme transport: reading a POST into an InvokeRequest, and the answers the
// scheme handler gives (preflight, wrong method, text failures, command responses).

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/command.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

// A POST as far as its head goes: everything of the call but the body.
struct HttpHead {
  InvokeRequest request;     // body not set; headers: every request header
  std::string content_type;  // as received; application/octet-stream when absent or not text
};

// Reads command, content type and the four headers (invoke key, Origin, callback, error), in
// that order, without touching the body. The failure text is the body of the status-500
// answer. source_url is the Origin header's value.
Result<HttpHead> read_http_head(const platform::BridgeHttpRequest& request);

// How a body of this content type is read: raw bytes or JSON; any other type fails with
// "content type <type> is not implemented". Known from the head, before the body is read.
enum class BodyForm { raw_bytes, json };
Result<BodyForm> body_form(std::string_view content_type);

// The body in that form: bytes as they are; JSON parsed, an empty body as {}.
Result<Body> read_http_body(BodyForm form, std::string bytes);

// The command string of a bridge URL: the path without its leading "/", percent-decoded, read
// as UTF-8 with U+FFFD for bad sequences; query and fragment are not part of it.
std::string command_from_url(std::string_view url);

// Status 200, empty body, Access-Control-Allow-Headers "*".
platform::BridgeHttpResponse preflight_response();
// Status 405 with its text.
platform::BridgeHttpResponse method_not_allowed_response();
// Status 500, text/plain.
platform::BridgeHttpResponse text_failure_response(std::string text);
// The 500 for a request that could not be served on the engine's side (a part of it missing, no
// answer given): "the request could not be served: <reason>".
platform::BridgeHttpResponse unserved_response(std::string_view reason);
// The failure text for a request over max_request_bytes, for every transport and backend.
std::string request_too_large_text();
// The one answer to a request with a wrong invoke key, whatever key it carried: status 403 and a
// fixed text that says nothing about keys, without CORS headers (unreadable to page script).
platform::BridgeHttpResponse refused_response();
// Status 200 with the outcome header: "ok" for results, "error" for a rejection.
platform::BridgeHttpResponse command_http_response(CommandResponse response);

}  // namespace tavrolinde::bridge
