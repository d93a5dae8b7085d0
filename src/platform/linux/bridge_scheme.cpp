/*
 * Answers requests a web page makes on a custom URI scheme by passing them to the core and
 * returning its answer. handle_request collects method, URL and headers into an Incoming,
 * read_body drains the body in chunks, and deliver hands the result to on_bridge_request with a
 * responder. The responder wraps a PendingAnswer, which carries the response back to the UI
 * thread, where finish_with_response turns it into a WebKit response. The steps share events_,
 * which detach() clears, so it is tested again after each asynchronous gap.
 */
#include "platform/linux/bridge_scheme.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "platform/linux/glib_handles.hpp"

namespace tavrolinde::linux_backend {

struct BridgeScheme::Incoming {
  // Strong, so the scheme outlives the asynchronous body reads even if the web context drops its
  // own reference meanwhile.
  std::shared_ptr<BridgeScheme> scheme;
  GObjectRef<WebKitURISchemeRequest> request;
  GObjectRef<GInputStream> body;
  platform::BridgeHttpRequest http;
};

namespace {

// The page sees a failed load, not an HTTP status. WebKit copies the error, so ours can be freed
// on return.
void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// HTTP token characters (RFC 9110), for header names.
bool is_header_name(const std::string& name) {
  // The loop below would accept an empty name, so it is refused first.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // "X-Id" passes; "X Id" fails at the space, and any byte from 0x80 up fails as well.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The length 3 is explicit because the NUL inside the literal would otherwise end the view after
// two characters.
bool is_header_value(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Equal sizes are required first, so the bounded comparison stays inside both views, which need
  // not end in a NUL.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void finish_with_response(WebKitURISchemeRequest* request,
                          const platform::BridgeHttpResponse& answer) {
  // g_bytes_new copies the body, so the stream does not depend on the lifetime of answer.
  GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  // A status outside 100 to 599 is replaced: 0 or 700 goes out as 500, while 404 stays 404.
  const int status = answer.status >= 100 && answer.status <= 599 ? answer.status : 500;
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        soup_status_get_phrase(static_cast<guint>(status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // A malformed header is dropped on its own; the rest of the response is still sent.
    if (!is_header_name(name) || !is_header_value(value)) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit keeps the content type as a separate property of the response, so it is set besides
    // the header. If the header is repeated, the last one wins here.
    if (equals_ignoring_case(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// One answer the core owes. The responder may run on any thread and at most once; the request
// object itself is only touched on the UI thread.
class BridgeScheme::PendingAnswer : public std::enable_shared_from_this<PendingAnswer> {
 public:
  PendingAnswer(std::weak_ptr<BridgeScheme> scheme, GObjectRef<WebKitURISchemeRequest> request,
                UiPoster poster)
      : scheme_(std::move(scheme)), request_(std::move(request)), poster_(std::move(poster)) {}

  ~PendingAnswer() {
    // An answer never given leaves the request pending, as the core intends (for example for
    // a wrong invoke key). The last reference to the request is dropped on the UI thread.
    if (!request_) return;
    // The thread running the default main context is the UI thread, where the member's own
    // destructor may release the request.
    if (g_main_context_is_owner(g_main_context_default())) return;  // released below
    // Moving the reference to the heap leaves request_ empty, so destroying this object on the
    // wrong thread releases nothing.
    auto* leaked = new GObjectRef<WebKitURISchemeRequest>(std::move(request_));
    if (!poster_.post([leaked] { delete leaked; })) {
      // The loop is gone; the process is ending. Keep the reference rather than release it
      // off the UI thread.
    }
  }

  void complete(platform::BridgeHttpResponse answer) {
    // The exchange is atomic, so of several calls, even from different threads, just the first
    // goes on.
    if (answered_.exchange(true)) return;
    // The task holds a strong reference to this object, so the request survives even if the core
    // drops its responder before the task runs.
    poster_.post([self = shared_from_this(), answer = std::move(answer)] {
      auto scheme = self->scheme_.lock();
      if (!scheme || !scheme->events_) return;  // web view gone: nobody to answer
      finish_with_response(self->request_.get(), answer);
    });
  }

 private:
  // Weak, so a responder the core holds on to does not keep the scheme alive.
  std::weak_ptr<BridgeScheme> scheme_;
  GObjectRef<WebKitURISchemeRequest> request_;
  UiPoster poster_;
  std::atomic<bool> answered_{false};
};

std::shared_ptr<BridgeScheme> BridgeScheme::install(WebKitWebContext* context, const char* scheme,
                                                    platform::WebViewEvents& events,
                                                    UiPoster poster) {
  std::shared_ptr<BridgeScheme> self(new BridgeScheme(events, std::move(poster)));
  // The context owns a heap copy of the shared_ptr, which the destroy callback deletes. The scheme
  // therefore lives on while the context may still call handle_request, even after the caller
  // drops the returned pointer.
  webkit_web_context_register_uri_scheme(
      context, scheme, &BridgeScheme::handle_request, new std::shared_ptr<BridgeScheme>(self),
      [](gpointer data) { delete static_cast<std::shared_ptr<BridgeScheme>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return self;
}

void BridgeScheme::handle_request(WebKitURISchemeRequest* request, gpointer data) {
  // A local copy keeps the scheme alive for the whole call.
  auto self = *static_cast<std::shared_ptr<BridgeScheme>*>(data);
  if (!self->events_) {
    finish_with_error(request, "the web view is gone");
    return;
  }
  auto incoming = std::make_unique<Incoming>();
  incoming->scheme = self;
  // The request is finished after this handler returns, so it needs a reference of its own.
  incoming->request = GObjectRef<WebKitURISchemeRequest>::retain(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming->http.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  incoming->http.url = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Called once per header line, so repeated names stay separate pairs in their original order.
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<platform::Headers*>(out)->emplace_back(name, value);
        },
        &incoming->http.headers);
  }
  // WebKit hands over its reference to the stream, so it is adopted, not retained. A request
  // without a body gives null and is delivered at once.
  incoming->body =
      GObjectRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (incoming->body) {
    read_body(std::move(incoming));
  } else {
    self->deliver(std::move(incoming));
  }
}

// Reads one chunk of up to 64 KiB and calls itself again from the completion callback until the
// stream ends, fails or exceeds the limit. Nothing blocks the UI thread in between.
void BridgeScheme::read_body(std::unique_ptr<Incoming> incoming) {
  GInputStream* stream = incoming->body.get();
  g_input_stream_read_bytes_async(
      stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the ownership given up by release() below, so an early return frees the
        // request state.
        std::unique_ptr<Incoming> reading(static_cast<Incoming*>(data));
        ErrorSlot error;
        GBytesPtr chunk(
            g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
        if (!chunk) {
          // A partial body is discarded; the core gets the reason in unreadable and forms the
          // answer itself.
          reading->http.body.clear();
          reading->http.unreadable = "the request body could not be read: " + error.message();
          reading->scheme->deliver(std::move(reading));
          return;
        }
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
        // An empty chunk marks the end of the stream, so the body is complete.
        if (size == 0) {
          reading->scheme->deliver(std::move(reading));
          return;
        }
        // Tested before appending, so the stored body stays within the limit. Exactly 256 MiB is
        // accepted; one byte more is not.
        if (reading->http.body.size() + size > max_body_bytes) {
          reading->http.body.clear();
          reading->http.unreadable = "the request body is larger than 256 MiB";
          reading->scheme->deliver(std::move(reading));
          return;
        }
        reading->http.body.append(bytes, size);
        read_body(std::move(reading));
      },
      incoming.release());
}

void BridgeScheme::deliver(std::unique_ptr<Incoming> incoming) {
  // Tested again because detach() may have run while the body was being read.
  if (!events_) {
    finish_with_error(incoming->request.get(), "the web view is gone");
    return;
  }
  // Copies of the responder share this one object and so its answered_ flag. When the last copy
  // goes without an answer, the destructor takes care of the request.
  auto answer =
      std::make_shared<PendingAnswer>(weak_from_this(), std::move(incoming->request), poster_);
  events_->on_bridge_request(
      std::move(incoming->http),
      [answer](platform::BridgeHttpResponse response) { answer->complete(std::move(response)); });
}

}  // namespace tavrolinde::linux_backend
