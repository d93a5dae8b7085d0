// Runs inside WebKit's web processes of the program's web context (see navigation_guard.hpp).
// For each request that the top-level document is about to send for its own navigation (the
// first request, and each redirect), asks the navigation guard in the UI process and waits for
// the answer; a request it refuses, or one it cannot get an answer for, is not sent (it becomes
// a request for the refused-navigation scheme, which fails in the UI process).

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "backend/callback_barrier.hpp"
#include "backend/gtk/navigation_guard/protocol.hpp"

namespace {

using namespace tavrolinde::backend::gtk::navigation_guard;

GDBusConnection* guard = nullptr;  // the web process's connection; lives as long as it

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

bool ask(const char* url) {
  if (!guard) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      guard, nullptr, object_path, interface, "Decide", g_variant_new("(s)", url),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, answer_timeout_ms, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  gboolean allow = FALSE;
  g_variant_get(reply, "(b)", &allow);
  g_variant_unref(reply);
  return allow;
}

gboolean handle_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                             WebKitURIResponse* redirected_response, gpointer) {
  // A failure refuses the request, as an unanswered question does.
  return tavrolinde::backend::guard(
      gboolean{FALSE},
      [&]() -> gboolean {
        const char* target = webkit_uri_request_get_uri(request);
        const char* page_uri = webkit_web_page_get_uri(page);
        if (!target || !page_uri || !is_web_url(target)) return FALSE;
        // The page's URI is already the top-level document's new address while that navigation is
        // under way (and the address being redirected from while a redirect is followed); requests
        // of frames and subresources have other addresses.
        const char* from =
            redirected_response ? webkit_uri_response_get_uri(redirected_response) : target;
        if (!from || without_fragment(from) != without_fragment(page_uri)) return FALSE;
        // The page's URI keeps the fragment, which the request itself has lost.
        const char* url = redirected_response ? target : page_uri;
        // Stopping the request (returning TRUE) would make WebKit commit an empty document; a
        // request that fails keeps the current one.
        if (!ask(url)) webkit_uri_request_set_uri(request, refused_url);
        return FALSE;
      },
      [request](std::string_view) { webkit_uri_request_set_uri(request, refused_url); });
}

void handle_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(handle_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  const char* address = nullptr;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(s)"))) {
    g_variant_get(data, "(&s)", &address);
  }
  GError* error = nullptr;
  if (address) {
    guard = g_dbus_connection_new_for_address_sync(
        address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
  }
  if (!guard) {
    // Without the guard every top-level navigation is refused: better an empty window than
    // pages that should have opened elsewhere.
    std::fprintf(stderr, "navigation guard unreachable: %s\n",
                 error ? error->message : "no address");
    if (error) g_error_free(error);
  } else {
    g_dbus_connection_call(guard, nullptr, object_path, interface, "Hello", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(handle_page_created), nullptr);
}
