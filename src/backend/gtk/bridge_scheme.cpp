#include "backend/gtk/bridge_scheme.hpp"

#include <string>
#include <utility>

#include "backend/gtk/glib_handles.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/text/ascii.hpp"

namespace tavrolinde::backend::gtk {

struct BridgeScheme::Incoming {
  std::shared_ptr<BridgeScheme> scheme;
  GObjectRef<WebKitURISchemeRequest> request;
  GObjectRef<GInputStream> body;
  platform::BridgeHttpRequest http;
};

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

bool is_sendable_header(std::string_view name, std::string_view value) {
  return text::is_http_token(name) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

void finish_with_response(WebKitURISchemeRequest* request,
                          const platform::BridgeHttpResponse& answer) {
  GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  const int status = answer.status >= 100 && answer.status <= 599 ? answer.status : 500;
  const std::string reason(answer.reason);
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (!is_sendable_header(name, value)) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (text::equals_ignoring_ascii_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::shared_ptr<BridgeScheme> BridgeScheme::install(WebKitWebContext* context, const char* scheme,
                                                    platform::WebViewEvents& events) {
  std::shared_ptr<BridgeScheme> self(new BridgeScheme(events));
  webkit_web_context_register_uri_scheme(
      context, scheme, &BridgeScheme::handle_request, new std::shared_ptr<BridgeScheme>(self),
      [](gpointer data) { delete static_cast<std::shared_ptr<BridgeScheme>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return self;
}

void BridgeScheme::handle_request(WebKitURISchemeRequest* request, gpointer data) {
  auto self = *static_cast<std::shared_ptr<BridgeScheme>*>(data);
  if (!self->events_) {
    finish_with_error(request, "the web view is gone");
    return;
  }
  auto incoming = std::make_unique<Incoming>();
  incoming->scheme = self;
  incoming->request = GObjectRef<WebKitURISchemeRequest>::retain(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming->http.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  incoming->http.url = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<platform::Headers*>(out)->emplace_back(name, value);
        },
        &incoming->http.headers);
  }
  incoming->body =
      GObjectRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (incoming->body) {
    read_body(std::move(incoming));
  } else {
    self->deliver(std::move(incoming));
  }
}

void BridgeScheme::read_body(std::unique_ptr<Incoming> incoming) {
  GInputStream* stream = incoming->body.get();
  g_input_stream_read_bytes_async(
      stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Incoming> reading(static_cast<Incoming*>(data));
        ErrorSlot error;
        GBytesPtr chunk(
            g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
        if (!chunk) {
          reading->http.body.clear();
          reading->http.read_failure = "the request body could not be read: " + error.message();
          reading->scheme->deliver(std::move(reading));
          return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
        if (size == 0) {
          reading->scheme->deliver(std::move(reading));
          return;
        }
        if (reading->http.body.size() + size > bridge::max_request_bytes) {
          reading->http.body.clear();
          reading->http.read_failure = bridge::request_too_large_text();
          reading->scheme->deliver(std::move(reading));
          return;
        }
        reading->http.body.append(bytes, size);
        read_body(std::move(reading));
      },
      incoming.release());
}

void BridgeScheme::deliver(std::unique_ptr<Incoming> incoming) {
  if (!events_) {
    finish_with_error(incoming->request.get(), "the web view is gone");
    return;
  }
  // The core calls this on the UI thread, at most once, and releases it there.
  events_->on_bridge_request(std::move(incoming->http),
                             [scheme = weak_from_this(), request = std::move(incoming->request)](
                                 platform::BridgeHttpResponse response) {
                               auto live = scheme.lock();
                               if (!live || !live->events_)
                                 return;  // web view gone: nobody to answer
                               finish_with_response(request.get(), response);
                             });
}

}  // namespace tavrolinde::backend::gtk
