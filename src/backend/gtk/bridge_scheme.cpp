/*
 * Turns WebKit's custom-scheme requests into core requests and the core's answers back into WebKit
 * responses. install() registers handle_request(), which refuses a request once the scheme is
 * detached and otherwise passes it to deliver(). That copies method, URL and headers, wraps the
 * body stream in a StreamBody and hands the result to the events object with a responder. The
 * answer returns through the shared OneAnswer to finish_with_response() or finish_with_error(). A
 * body read runs separately, as a chain of asynchronous chunk reads that ends in its own callback.
 */
#include "backend/gtk/bridge_scheme.hpp"

#include <string>
#include <utility>

#include "backend/callback_barrier.hpp"
#include "backend/gtk/glib_handles.hpp"
#include "core/base/ascii.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/bridge/one_answer.hpp"

namespace tavrolinde::backend::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

bool is_sendable_header(std::string_view name, std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it and match only CR and LF.
  return text::is_http_token(name) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

void finish_with_response(WebKitURISchemeRequest* request,
                          const platform::BridgeHttpResponse& answer) {
  // g_bytes_new copies the body, so the stream stays valid when WebKit reads it after `answer` is
  // gone.
  GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  // A status outside 100 to 599 is sent as 500: 204 stays 204, while 0 or 700 becomes 500.
  const int status = answer.status >= 100 && answer.status <= 599 ? answer.status : 500;
  const std::string reason(answer.reason);
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (!is_sendable_header(name, value)) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The type is set on the response object as well as in the header list; the name matches in
    // any letter case, and with duplicates the last one wins.
    if (text::equals_ignoring_ascii_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

namespace {

// WebKit's body stream, read in chunks only when the core asks, and never past the limit.
class StreamBody final : public platform::BridgeRequestBody {
 public:
  explicit StreamBody(GObjectRef<GInputStream> stream) : stream_(std::move(stream)) {}

  // Moves the stream out of this object, so a body can be read only once. The read no longer
  // touches the StreamBody afterwards, which may be destroyed while chunks are still arriving.
  void read(std::size_t limit, Done done) override {
    auto reading = std::make_unique<Reading>();
    reading->stream = std::move(stream_);
    reading->limit = limit;
    reading->done = std::move(done);
    next_chunk(std::move(reading));
  }

 private:
  // Everything one read needs; it travels through the asynchronous reads and ends with them.
  struct Reading {
    GObjectRef<GInputStream> stream;
    std::size_t limit = 0;
    std::string data;
    Done done;
  };
  static constexpr gsize chunk_bytes = 64 * 1024;

  static void next_chunk(std::unique_ptr<Reading> reading) {
    // Fetched before the call because release() empties `reading`; GLib carries the raw pointer as
    // user data until chunk_read() takes ownership again.
    GInputStream* stream = reading->stream.get();
    g_input_stream_read_bytes_async(stream, chunk_bytes, G_PRIORITY_DEFAULT, nullptr,
                                    &StreamBody::chunk_read, reading.release());
  }

  static void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    using Outcome = platform::BridgeBodyRead::Outcome;
    guard_void(
        [&] {
          ErrorSlot error;
          GBytesPtr chunk(
              g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
          // Empties the stored callback before calling it. If the callback throws, the failure
          // step below finds none and does not call it a second time.
          const auto finish = [&reading](platform::BridgeBodyRead read) {
            auto done = std::move(reading->done);
            reading->done = nullptr;
            done(std::move(read));
          };
          if (!chunk) {
            return finish(
                {Outcome::unreadable, "the request body could not be read: " + error.message()});
          }
          gsize size = 0;
          const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
          // A chunk of zero bytes is the end of the stream, so an empty body completes with empty
          // data.
          if (size == 0) return finish({Outcome::complete, std::move(reading->data)});
          // Checked before appending, so the data kept never exceeds the limit. With a limit of
          // 100000, a first chunk of 65536 fits and a second of 65536 would make 131072, which
          // ends as too_large; a body of exactly 100000 completes.
          if (reading->data.size() + size > reading->limit) {
            return finish({Outcome::too_large, {}});  // the rest stays unread
          }
          reading->data.append(bytes, size);
          next_chunk(std::move(reading));
        },
        [&](std::string_view reason) {
          // Unless the core already has it; then its request is answered as the core lets go.
          if (!reading || !reading->done) return;
          auto done = std::move(reading->done);
          reading->done = nullptr;
          done({Outcome::unreadable, "the request body could not be read: " + std::string(reason)});
        });
  }

  GObjectRef<GInputStream> stream_;
};

}  // namespace

std::shared_ptr<BridgeScheme> BridgeScheme::install(WebKitWebContext* context, const char* scheme,
                                                    platform::WebViewEvents& events) {
  std::shared_ptr<BridgeScheme> self(new BridgeScheme(events));
  // The context owns a heap-allocated shared_ptr as user data and deletes it through the destroy
  // callback, so the scheme lives at least as long as its registration.
  webkit_web_context_register_uri_scheme(
      context, scheme, &BridgeScheme::handle_request, new std::shared_ptr<BridgeScheme>(self),
      [](gpointer data) { delete static_cast<std::shared_ptr<BridgeScheme>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return self;
}

void BridgeScheme::handle_request(WebKitURISchemeRequest* request, gpointer data) {
  // A copy of the pointer, which keeps the scheme alive until this call returns.
  auto self = *static_cast<std::shared_ptr<BridgeScheme>*>(data);
  if (!self->events_) {
    finish_with_error(request, "the web view is gone");
    return;
  }
  self->deliver(request);
}

void BridgeScheme::deliver(WebKitURISchemeRequest* raw_request) {
  // Finished exactly once (core/bridge/one_answer.hpp); once the web view is gone (the scheme
  // detached) nothing is finished any more.
  auto request = GObjectRef<WebKitURISchemeRequest>::retain(raw_request);
  auto pending = std::make_shared<bridge::OneAnswer>(bridge::OneAnswer::Engine{
      .send =
          [request](const platform::BridgeHttpResponse& response) {
            finish_with_response(request.get(), response);
            return true;
          },
      .alive =
          [scheme = weak_from_this()] {
            // Held weakly, so an unanswered request does not keep the scheme alive; a destroyed
            // scheme and a detached one both count as gone.
            auto live = scheme.lock();
            return live && live->events_;
          },
      .give_up = [request] { finish_with_error(request.get(), "the request could not be served"); },
  });
  // Out of memory or any other failure here ends this request with a 500, never the program.
  guard_void(
      [&] {
        platform::BridgeHttpRequest http;
        const char* method = webkit_uri_scheme_request_get_http_method(raw_request);
        http.method = method ? method : "GET";
        const char* uri = webkit_uri_scheme_request_get_uri(raw_request);
        http.url = uri ? uri : "";
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw_request)) {
          soup_message_headers_foreach(
              headers,
              [](const char* name, const char* value, gpointer out) {
                // Appends one entry per header line, so repeated names stay separate and in order.
                static_cast<platform::Headers*>(out)->emplace_back(name, value);
              },
              &http.headers);
        }
        auto stream =
            GObjectRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(raw_request));
        // Without a stream http.body stays null, which tells a request with no body from one whose
        // body is empty.
        if (stream) http.body = std::make_unique<StreamBody>(std::move(stream));
        // The core calls this on the UI thread, at most once, and releases it there.
        events_->on_bridge_request(std::move(http), bridge::OneAnswer::responder(pending));
      },
      [&](std::string_view reason) { pending->fail(reason); });
}

}  // namespace tavrolinde::backend::gtk
