#pragma once

// The bridge scheme of one web context: every request goes to the core with its method, URL and
// headers, and its body as a stream the core reads only when it serves the request (after the
// invoke key); the core's answer (delivered on the UI thread) finishes the request. Every path
// finishes it, a failure inside the handler included.

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

// Whether a response header can be handed to libsoup as it is: an HTTP token for a name, no
// line break or NUL in the value. Others are left out of the response.
bool is_sendable_header(std::string_view name, std::string_view value);

class BridgeScheme : public std::enable_shared_from_this<BridgeScheme> {
 public:
  // UI thread. Registers `scheme` on the context as a secure, CORS-enabled scheme. The context
  // keeps the handler alive; requests reach `events` until detach().
  static std::shared_ptr<BridgeScheme> install(WebKitWebContext* context, const char* scheme,
                                               platform::WebViewEvents& events);

  // UI thread. Stops delivering requests (they fail with a network error) and drops answers
  // that arrive afterwards.
  void detach() { events_ = nullptr; }

 private:
  explicit BridgeScheme(platform::WebViewEvents& events) : events_(&events) {}
  static void handle_request(WebKitURISchemeRequest* request, gpointer data);
  void deliver(WebKitURISchemeRequest* request);

  platform::WebViewEvents* events_;  // UI thread only
};

}  // namespace tavrolinde::backend::gtk
