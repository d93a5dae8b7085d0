#pragma once

// The WebKitGTK web view that fills the main window, with its own web context and profile.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/gtk/app_identity.hpp"
#include "backend/gtk/bridge_scheme.hpp"
#include "backend/gtk/foreign_drop_filter.hpp"
#include "backend/gtk/glib_handles.hpp"
#include "backend/gtk/gtk_main_window.hpp"
#include "backend/gtk/navigation_guard/navigation_guard.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

// Where the web view finds its helpers.
struct WebViewEnvironment {
  std::string runtime_folder;    // private folder of this process (the guard's socket)
  std::string extension_folder;  // holds the navigation guard's web extension
};

class WebKitView final : public platform::WebView {
 public:
  // UI thread. Creates the context (profile in options.data_folder, caches in the user cache
  // folder under the same name), the view with its settings, scripts, bridge and handlers, puts
  // it into the window and starts loading options.start_url.
  static Result<std::unique_ptr<WebKitView>> create(GtkMainWindow& window,
                                                    const platform::WebViewOptions& options,
                                                    platform::WebViewEvents& events,
                                                    const AppIdentity& identity,
                                                    const WebViewEnvironment& environment);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  // Runs the script in the top-level document, unless the page has closed the view.
  void evaluate_script(std::string script) override;
  void reload() override;
  std::string current_url() override;
  // Destroys the view widget; the window stays, empty.
  void close() override;

 private:
  explicit WebKitView(platform::WebViewEvents& events) : events_(&events) {}

  bool ask_navigation(std::string_view url);
  static void handle_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean handle_load_failed(WebKitWebView* view, WebKitLoadEvent event,
                                     const char* failing_uri, GError* error, gpointer self);
  static gboolean handle_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* handle_create(WebKitWebView* view, WebKitNavigationAction* action,
                                  gpointer self);
  static void handle_close(WebKitWebView* view, gpointer self);
  static void handle_view_destroyed(GtkWidget* view, gpointer self);
  static void handle_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self);
  static void handle_script_message(WebKitUserContentManager* manager,
                                    WebKitJavascriptResult* result, gpointer self);
  static gboolean handle_event(GtkWidget* view, GdkEvent* event, gpointer self);
  static void handle_zoom_changed(GObject* view, GParamSpec* property, gpointer self);
  static void handle_uri_changed(GObject* view, GParamSpec* property, gpointer self);
  static void handle_responsiveness(GObject* view, GParamSpec* property, gpointer self);
  static gboolean report_unresponsive(gpointer self);
  void stop_unresponsive_reports();
  static void handle_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                        gpointer self);
  static WebKitWebView* handle_automation_view(WebKitAutomationSession* session, gpointer self);

  platform::WebViewEvents* events_;
  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitUserContentManager> content_manager_;
  GObjectRef<WebKitWebView> view_;
  std::shared_ptr<BridgeScheme> bridge_;
  std::unique_ptr<NavigationGuard> guard_;
  // Set when the guard's extension turned out not to work: navigations of frames are then put
  // to the shell as well, which is the lesser evil.
  bool guard_failed_ = false;
  AppIdentity identity_;
  bool view_destroyed_ = false;
  // The URL of the document on show, which is what posted a host message. The view's own URI
  // may move to the page being loaded before that page is committed, while the old document
  // still runs.
  std::string document_uri_;
  bool provisional_load_ = false;
  std::vector<SignalConnection> connections_;
  std::unique_ptr<ForeignDropFilter> foreign_drops_;
  // While the web process is unresponsive: the timeout that repeats the report (0: none);
  // removed when the view goes.
  guint unresponsive_reports_ = 0;
};

}  // namespace tavrolinde::backend::gtk
