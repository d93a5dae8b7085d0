#pragma once

// The bridge scheme (ipc://localhost/<command>) of one web context: every request, with its
// method, URL, headers and body, goes to the core, and the core's answer, which may come later
// and from any thread, is completed on the UI thread.

#include <webkit2/webkit2.h>

#include <memory>

#include "core/platform/platform.hpp"
#include "platform/linux/ui_loop.hpp"

namespace tavrolinde::linux_backend {

class BridgeScheme : public std::enable_shared_from_this<BridgeScheme> {
 public:
  // Largest request body accepted; a larger one is answered with a failure text.
  static constexpr std::size_t max_body_bytes = 256u * 1024 * 1024;

  // UI thread. Registers `scheme` on the context as a secure, CORS-enabled scheme. The context
  // keeps the handler alive; requests reach `events` until detach().
  static std::shared_ptr<BridgeScheme> install(WebKitWebContext* context, const char* scheme,
                                               platform::WebViewEvents& events, UiPoster poster);

  // UI thread. Stops delivering requests (they fail with a network error) and drops answers
  // that arrive afterwards.
  void detach() { events_ = nullptr; }

  // For the code in bridge_scheme.cpp.
  struct Incoming;
  class PendingAnswer;

 private:
  BridgeScheme(platform::WebViewEvents& events, UiPoster poster)
      : events_(&events), poster_(std::move(poster)) {}
  static void handle_request(WebKitURISchemeRequest* request, gpointer data);
  void deliver(std::unique_ptr<Incoming> incoming);
  static void read_body(std::unique_ptr<Incoming> incoming);

  platform::WebViewEvents* events_;  // UI thread only
  UiPoster poster_;
};

}  // namespace tavrolinde::linux_backend
