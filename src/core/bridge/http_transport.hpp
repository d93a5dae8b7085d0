#pragma once

// The custom-scheme transport: reading a POST into an InvokeRequest, and the answers the
// scheme handler gives (preflight, wrong method, text failures, command responses).

#include <string>
#include <string_view>

#include "core/bridge/bridge.hpp"
#include "core/bridge/command.hpp"
#include "core/platform/platform.hpp"
#include "core/platform/result.hpp"

namespace tavrolinde::bridge {

// Reads command, content type, the four headers and the body of a POST, in that order. The
// failure text is the body of the status-500 answer. source_url is the Origin header's value.
Result<InvokeRequest> read_http_request(platform::BridgeHttpRequest request);

// The command string of a bridge URL: the path without its leading "/", percent-decoded, read
// as UTF-8 with U+FFFD for bad sequences; query and fragment are not part of it.
std::string command_from_url(std::string_view url);

// Status 200, empty body, Access-Control-Allow-Headers "*".
platform::BridgeHttpResponse preflight_response();
// Status 405 with its text.
platform::BridgeHttpResponse method_not_allowed_response();
// Status 500, text/plain.
platform::BridgeHttpResponse text_failure_response(std::string text);
// The failure text for a request over max_request_bytes, for every transport and backend.
std::string request_too_large_text();
// Status 200 with the outcome header: "ok" for results, "error" for a rejection.
platform::BridgeHttpResponse command_http_response(CommandResponse response);

}  // namespace tavrolinde::bridge
