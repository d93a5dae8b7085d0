/*
 * Turns a bridge-scheme request into an InvokeRequest in separate steps and builds the responses
 * that go back. read_http_head takes the command from the URL and the other fields from the
 * headers; body_form then chooses the reader from the content type alone, and read_http_body
 * applies it, so a caller can judge key and type before touching the body. Failures travel as
 * Result texts, which text_failure_response can carry to the page. Nothing is kept between calls.
 */
#include "core/bridge/http_transport.hpp"

#include <cstdint>
#include <optional>

#include "core/base/ascii.hpp"
#include "core/base/names.hpp"
#include "core/bridge/json_reader.hpp"
#include "core/bridge/plugin.hpp"
#include "core/url/url.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::bridge {
namespace {

constexpr std::string_view octet_stream = "application/octet-stream";
constexpr std::string_view json_type = "application/json";

// What an HTTP header value must hold to be read as text: tab and 0x20..0x7E.
bool is_visible_ascii(std::string_view value) {
  // An empty value passes, so an empty header still counts as text and is left to the check that
  // follows, such as is_media_type, which refuses it.
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

using text::is_http_token_char;

bool is_ows(char c) {
  return c == ' ' || c == '\t';
}

// Returns i unchanged when no token character stands there; callers compare the two to detect an
// empty token.
std::size_t skip_token(std::string_view text, std::size_t i) {
  while (i < text.size() && is_http_token_char(text[i])) ++i;
  return i;
}

std::size_t skip_ows(std::string_view text, std::size_t i) {
  while (i < text.size() && is_ows(text[i])) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ), with optional
// whitespace around the whole value.
bool is_media_type(std::string_view text) {
  std::size_t i = skip_ows(text, 0);
  std::size_t end = skip_token(text, i);
  if (end == i || end >= text.size() || text[end] != '/') return false;
  i = end + 1;
  end = skip_token(text, i);
  if (end == i) return false;
  i = end;
  // Each turn starts just behind the subtype or a parameter, where only blanks, a ";" or the end
  // may follow. "text/plain; charset=utf-8" takes one turn for the parameter and a second that
  // finds the end; "text/plain x" fails at the x.
  for (;;) {
    i = skip_ows(text, i);
    if (i == text.size()) return true;
    if (text[i] != ';') return false;
    i = skip_ows(text, i + 1);
    // Empty parameters are allowed: "a/b;" reaches the end here, and in "a/b;;c=d" i rests on the
    // second ";", which the next turn consumes.
    if (i == text.size() || text[i] == ';') continue;
    end = skip_token(text, i);
    if (end == i || end >= text.size() || text[end] != '=') return false;
    i = end + 1;
    if (i < text.size() && text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string; a backslash at the very end leaves the string open and fails.
        if (text[i] == '\\') {
          if (++i >= text.size()) return false;
        } else if (text[i] == '"') {
          ++i;
          break;
        }
      }
    } else {
      end = skip_token(text, i);
      if (end == i) return false;
      i = end;
    }
  }
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && is_ows(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ows(text.back())) text.remove_suffix(1);
  return text;
}

std::string label_text(std::string_view rest) {
  std::string text(names::error_text_prefix);
  text += ' ';
  text += rest;
  return text;
}

std::string missing_header(std::string_view name) {
  return "missing " + std::string(name) + " header";
}

// An absent header and an unreadable one fail with different texts: the first is built from the
// header name, the second is the caller's not_text.
Result<std::string> read_text_header(const platform::Headers& headers, std::string_view name,
                                     std::string_view not_text) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return fail(missing_header(name));
  if (!is_visible_ascii(*value)) return fail(std::string(not_text));
  return *value;
}

// The header name appears only in the text for a missing header; the other two failures speak of
// the role, "callback" or "error".
Result<std::uint32_t> read_id_header(const platform::Headers& headers, std::string_view name,
                                     std::string_view role) {
  auto text = read_text_header(headers, name,
                               label_text(std::string(role) + " header value must be a string"));
  if (!text) return Unexpected{std::move(text).error()};
  const auto id = text::parse_decimal_u32(*text);
  if (!id) return fail(label_text(std::string(role) + " header value must be a numeric string"));
  return *id;
}

// Browsers hide response headers that are not on the CORS safelist, so without the expose entry
// page script on another origin could not tell a result from a rejection.
void add_cors_headers(platform::Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", std::string(names::outcome_header));
}

}  // namespace

std::string command_from_url(std::string_view url) {
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the command. The
  // path "/plugin%3Aa%7Cb?c" loses "?c", then its leading slash, and decodes to "plugin:a|b". A
  // URL with no slash after its host gives an empty command.
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    const auto path_start = url.find('/', scheme_end + 3);
    url = path_start == std::string_view::npos ? std::string_view{} : url.substr(path_start);
  }
  if (url.starts_with('/')) url.remove_prefix(1);
  return url::utf8::sanitize(url::percent_decode(url));
}

Result<HttpHead> read_http_head(const platform::BridgeHttpRequest& request) {
  HttpHead out;
  out.request.command = command_from_url(request.url);

  out.content_type = octet_stream;
  // An absent or non-text value keeps the octet-stream default, but a readable value that is not a
  // media type fails the whole request.
  if (const std::string* value = find_header(request.headers, "Content-Type");
      value != nullptr && is_visible_ascii(*value)) {
    if (!is_media_type(*value)) return fail("unknown content type");
    out.content_type = *value;
  }

  auto key = read_text_header(request.headers, names::invoke_key_header,
                              label_text("invoke key header value must be a string"));
  if (!key) return Unexpected{std::move(key).error()};
  auto origin = read_text_header(request.headers, "Origin", "Origin header value must be a string");
  if (!origin) return Unexpected{std::move(origin).error()};
  // The parse only tests the value; source_url later receives the header text as it was sent.
  if (!url::parse(*origin)) return fail("Origin header is not a valid URL");
  auto callback = read_id_header(request.headers, names::callback_header, "callback");
  if (!callback) return Unexpected{std::move(callback).error()};
  auto error = read_id_header(request.headers, names::error_header, "error");
  if (!error) return Unexpected{std::move(error).error()};

  out.request.invoke_key = std::move(*key);
  out.request.source_url = std::move(*origin);
  out.request.callback = *callback;
  out.request.error_callback = *error;
  out.request.headers = request.headers;
  return out;
}

Result<BodyForm> body_form(std::string_view content_type) {
  // Only the surrounding blanks go; parameters stay in the comparison, so "application/json;
  // charset=utf-8" matches neither form and fails.
  const std::string_view essence = trim_ows(content_type);
  if (text::equals_ignoring_ascii_case(essence, octet_stream)) return BodyForm::raw_bytes;
  if (text::equals_ignoring_ascii_case(essence, json_type)) return BodyForm::json;
  return fail("content type " + std::string(content_type) + " is not implemented");
}

Result<Body> read_http_body(BodyForm form, std::string bytes) {
  if (form == BodyForm::raw_bytes) return Body{RawBytes{std::move(bytes)}};
  // Empty text is not valid JSON and read_json would refuse it, hence this case comes first. An
  // empty raw body was already returned above as zero bytes.
  if (bytes.empty()) return Body{nlohmann::json::object()};
  auto parsed = read_json(bytes);
  if (!parsed) return Unexpected{std::move(parsed).error()};
  return Body{std::move(*parsed)};
}

platform::BridgeHttpResponse preflight_response() {
  platform::BridgeHttpResponse response;
  response.status = 200;
  response.reason = "OK";
  // The custom headers a call carries make the browser ask first; the wildcard lets them through.
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  add_cors_headers(response.headers);
  return response;
}

platform::BridgeHttpResponse method_not_allowed_response() {
  platform::BridgeHttpResponse response;
  response.status = 405;
  response.reason = "Method Not Allowed";
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors_headers(response.headers);
  response.body = "only POST and OPTIONS are allowed";
  return response;
}

std::string request_too_large_text() {
  // Integer division: the present limit gives 1, and one of 1.5 MiB would also be reported as 1.
  return "the request is larger than " + std::to_string(max_request_bytes / (1024 * 1024)) + " MiB";
}

platform::BridgeHttpResponse refused_response() {
  platform::BridgeHttpResponse response;
  response.status = 403;
  response.reason = "Forbidden";
  response.headers.emplace_back("Content-Type", "text/plain");
  // No CORS headers: page script cannot read even this much. A sender that holds a wrong key
  // sees a failed request, falls back to its message channel and is dropped there too, so its
  // call stays pending, as the protocol has it.
  response.body = "request refused";
  return response;
}

platform::BridgeHttpResponse unserved_response(std::string_view reason) {
  return text_failure_response("the request could not be served: " + std::string(reason));
}

platform::BridgeHttpResponse text_failure_response(std::string text) {
  platform::BridgeHttpResponse response;
  response.status = 500;
  response.reason = "Internal Server Error";
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors_headers(response.headers);
  response.body = std::move(text);
  return response;
}

// A rejection is still status 200 with a JSON body, because the command did run its course; the
// page tells it from a result by the outcome header. Status 500 is left to text failures, which
// have no such header.
platform::BridgeHttpResponse command_http_response(CommandResponse command_response) {
  platform::BridgeHttpResponse response;
  response.status = 200;
  response.reason = "OK";
  const auto kind = command_response.kind();
  response.headers.emplace_back("Content-Type", kind == CommandResponse::Kind::ok_bytes
                                                    ? std::string(octet_stream)
                                                    : std::string(json_type));
  response.headers.emplace_back(std::string(names::outcome_header),
                                kind == CommandResponse::Kind::rejection ? "error" : "ok");
  add_cors_headers(response.headers);
  response.body = std::move(command_response).data();
  return response;
}

}  // namespace tavrolinde::bridge
