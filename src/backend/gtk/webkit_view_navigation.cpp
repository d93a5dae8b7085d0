// The web view's navigation handling: which navigations are put to the shell (the guard's
// and WebKit's own signals), new windows, load failures the guard caused, and which document
// is on show.

#include <cstdio>
#include <string>
#include <string_view>

#include "backend/callback_barrier.hpp"
#include "backend/gtk/navigation_guard/protocol.hpp"
#include "backend/gtk/webkit_view.hpp"

namespace tavrolinde::backend::gtk {

bool WebKitView::ask_navigation(std::string_view url) {
  if (view_destroyed_) return false;
  return events_->on_navigation_starting(url) == platform::NavigationDecision::allow;
}

gboolean WebKitView::handle_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  // A failure refuses: nothing navigates on a decision that was never made.
  return guard(
      gboolean{TRUE},
      [&]() -> gboolean {
        auto* self = static_cast<WebKitView*>(data);
        switch (type) {
          case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string_view url = uri ? uri : "";
            // Web addresses are the guard's; this signal cannot tell the top-level document from a
            // frame. Other schemes (mail links, data, about...) never reach the network, and are
            // put to the shell here.
            if (navigation_guard::is_web_url(url) && !self->guard_failed_) return FALSE;
            if (!self->ask_navigation(url)) {
              webkit_policy_decision_ignore(decision);
              return TRUE;
            }
            return FALSE;
          }
          case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The shell decides: cancelled, the request ends here; allowed, it is left to
            // WebKit, which asks this view to "create" one (and gets none: WebKit's default).
            if (self->view_destroyed_ || self->events_->on_new_window_requested(uri ? uri : "") ==
                                             platform::NavigationDecision::cancel) {
              webkit_policy_decision_ignore(decision);
              return TRUE;
            }
            return FALSE;
          }
          default:
            return FALSE;
        }
      },
      [decision](std::string_view) { webkit_policy_decision_ignore(decision); });
}

void WebKitView::handle_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_load_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->provisional_load_ = false;
      self->document_uri_ = uri ? uri : "";
      break;
    case WEBKIT_LOAD_FINISHED:  // also after a load that failed before it was committed
      self->provisional_load_ = false;
      break;
    default:
      break;
  }
  if (event != WEBKIT_LOAD_COMMITTED || self->guard_failed_ || !self->guard_) return;
  if (!uri || !navigation_guard::is_web_url(uri) || self->guard_->heard_from_web_process()) return;
  // A web page was committed without the guard ever being asked: its extension is not at work
  // in the web process. Check this page now and every navigation from here on.
  std::fprintf(stderr, "navigation guard inactive; checking navigations in the UI process\n");
  self->guard_failed_ = true;
  if (!self->ask_navigation(uri)) webkit_web_view_load_uri(view, "about:blank");
}

gboolean WebKitView::handle_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                        GError*, gpointer) {
  // A navigation the guard refused: the window keeps its page, without an error page.
  const std::string_view uri = failing_uri ? failing_uri : "";
  const std::string_view refused = navigation_guard::refused_scheme;
  return uri.substr(0, refused.size()) == refused && uri.substr(refused.size(), 1) == ":";
}

GtkWidget* WebKitView::handle_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void WebKitView::handle_uri_changed(GObject* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  // Outside a load the document itself changed its URL (history API, fragment); during one
  // the URI is the page being loaded, which is not on show yet.
  if (self->provisional_load_) return;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  self->document_uri_ = uri ? uri : "";
}

}  // namespace tavrolinde::backend::gtk
