/*
 * Puts a WebKitGTK web view into the main window and turns its signals into calls on the shell's
 * events object. create() builds the parts in the order they depend on each other: web context,
 * navigation guard, bridge, scripts and message channel, settings, then the view, which starts
 * loading only when its handlers are connected. The static handlers get the WebKitView as a raw
 * pointer, so the destructor drops the connections before anything they use. view_destroyed_ is
 * the state they share: once the widget is gone, the public methods do nothing and the handlers no
 * longer report to the shell.
 */
#include "backend/gtk/webkit_view.hpp"

#include <glib/gstdio.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/names.hpp"
#include "core/platform/ui_thread.hpp"

namespace tavrolinde::backend::gtk {

namespace {

// GLib needs terminated strings, which a string_view does not promise, so the name is copied
// first. g_build_filename allocates its result; the handle frees it after the return value has
// been copied.
std::string join_path(const std::string& folder, std::string_view name) {
  GCharPtr joined(g_build_filename(folder.c_str(), std::string(name).c_str(), nullptr));
  return joined.get();
}

// Trailing slashes do not count: "/data/shell/" gives "shell", as "/data/shell" does.
std::string base_name(const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  return name.get();
}

// A private folder for the profile; WebKit would create it too, but with the default mode.
void make_private_folder(const std::string& path) {
  // The mode is given only to folders created here, missing parents included; a folder that exists
  // keeps its own.
  g_mkdir_with_parents(path.c_str(), 0700);
}

// Without a data folder no property is passed, and WebKit uses its default locations.
GObjectRef<WebKitWebsiteDataManager> make_data_manager(const platform::WebViewOptions& options) {
  if (!options.data_folder) {
    return GObjectRef<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new(nullptr, nullptr));
  }
  const std::string& data = *options.data_folder;
  // Only the last component of the data folder is used: "/home/u/.local/share/shell" with the
  // cache root "/home/u/.cache" gives "/home/u/.cache/shell".
  const std::string cache = join_path(g_get_user_cache_dir(), base_name(data));
  // Both folders are made before the manager learns of them, so WebKit finds them in place.
  make_private_folder(data);
  make_private_folder(cache);
  auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Without a persistent store WebKit keeps cookies in memory only.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()),
      join_path(data, "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

// The begin, update and end phases of a pinch share this event type, so one test covers the whole
// gesture.
bool is_zoom_gesture(const GdkEvent* event) {
  return event->type == GDK_TOUCHPAD_PINCH;
}

}  // namespace

// Any step may return early with an error. The half-built object is then destroyed, which is why
// the destructor checks the guard, the bridge and the view for null.
Result<std::unique_ptr<WebKitView>> WebKitView::create(GtkMainWindow& window,
                                                       const platform::WebViewOptions& options,
                                                       platform::WebViewEvents& events,
                                                       const AppIdentity& identity,
                                                       const WebViewEnvironment& environment) {
  GtkWindow* gtk_window = window.gtk_window();
  if (!gtk_window) return fail("the window is gone");
  // The constructor is private, so make_unique cannot be used. The object stays at one heap
  // address when the unique_ptr is handed to the caller; the raw pointers given to the handlers
  // below rely on that.
  std::unique_ptr<WebKitView> self(new WebKitView(events));
  self->identity_ = identity;

  auto data_manager = make_data_manager(options);
  // The context takes its own reference to the data manager, so the local handle may go at the end
  // of this function.
  self->context_ = GObjectRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  WebKitWebContext* context = self->context_.get();
  if (!context) return fail("the web context could not be created");
  // Automation needs two switches: this one on the context, and the view's own construction
  // property further down.
  webkit_web_context_set_automation_allowed(context, options.automation);
  if (!options.language.empty()) {
    // The list ends with a null pointer. With an empty language it is not set at all, and WebKit
    // keeps its default.
    const char* languages[] = {options.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
  // Top-level navigations over http and https are put to the shell by the guard, from the web
  // process, before their request is sent; see navigation_guard.hpp.
  WebKitView* raw_self = self.get();
  // Started before the extension is configured, because the extension is told the guard's address.
  // The callback's answer is true only while the view exists and the shell allows the URL.
  auto guard = NavigationGuard::start(environment.runtime_folder, [raw_self](std::string_view url) {
    return raw_self->ask_navigation(url);
  });
  if (!guard) return Unexpected{guard.error()};
  self->guard_ = std::move(*guard);
  // Each request to this scheme fails. handle_load_failed() recognises the scheme at the start of
  // the failing URL and suppresses the error page.
  webkit_web_context_register_uri_scheme(
      context, navigation_guard::refused_scheme,
      [](WebKitURISchemeRequest* request, gpointer) {
        guard_void([request] {
          GErrorPtr error(
              g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "navigation refused"));
          webkit_uri_scheme_request_finish_error(request, error.get());
        });
      },
      nullptr, nullptr);
  // Both extension settings are made before the view exists, so its web process starts with them.
  // The address travels as a tuple of one string, and the extension has to unpack that same shape.
  webkit_web_context_set_web_extensions_directory(context, environment.extension_folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(s)", self->guard_->address().c_str()));

  self->bridge_ = BridgeScheme::install(context, std::string(names::bridge_scheme).c_str(), events);
  if (options.automation) {
    self->connections_.push_back(connect_signal(
        context, "automation-started", &WebKitView::handle_automation_started, self.get()));
  }

  self->content_manager_ =
      GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = self->content_manager_.get();
  // Each script guards itself against frames (the core's rule); asking WebKit for the top
  // frame only keeps them from being compiled in frames at all.
  for (const std::string& source : options.init_scripts) {
    // The manager keeps its own reference to the script, so ours is released right after adding
    // it.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  const std::string handler_name(names::message_handler);
  // Connected before the handler is registered, so that no message can arrive unheard in between.
  // The signal detail limits it to messages sent under this handler name.
  self->connections_.push_back(connect_signal(content,
                                              ("script-message-received::" + handler_name).c_str(),
                                              &WebKitView::handle_script_message, self.get()));
  // Registration fails when the name is already taken in this content manager.
  if (!webkit_user_content_manager_register_script_message_handler(content, handler_name.c_str())) {
    return fail("the message channel could not be registered");
  }

  const platform::WebViewBehaviour& behaviour = options.behaviour;
  auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "enable-developer-extras", gboolean(behaviour.developer_tools),
      "media-playback-requires-user-gesture", gboolean(behaviour.media_needs_gesture),
      "enable-back-forward-navigation-gestures", gboolean(behaviour.swipe_navigation),
      "javascript-can-open-windows-automatically", gboolean(behaviour.scripts_open_windows),
      nullptr));
  // Any other rendering choice leaves WebKit's own acceleration policy in place.
  if (behaviour.rendering == platform::WebViewBehaviour::Rendering::cpu_only) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto policies =
      GObjectRef<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
          "autoplay",
          behaviour.media_needs_gesture ? WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND
                                        : WEBKIT_AUTOPLAY_ALLOW,
          nullptr));

  // The context, the content manager and the automation flag can be set only during construction,
  // hence g_object_new with properties rather than setters afterwards.
  GtkWidget* widget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings.get(), "website-policies", policies.get(),
                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (!widget) return fail("the web view could not be created");
  // This reference is held beside the window's, so the object outlives gtk_widget_destroy(). A
  // non-null view_ therefore does not mean a usable widget; view_destroyed_ tells that.
  self->view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(widget));
  WebKitWebView* view = self->view_.get();

  self->connections_.push_back(
      connect_signal(view, "decide-policy", &WebKitView::handle_decide_policy, self.get()));
  self->connections_.push_back(
      connect_signal(view, "load-changed", &WebKitView::handle_load_changed, self.get()));
  self->connections_.push_back(
      connect_signal(view, "load-failed", &WebKitView::handle_load_failed, self.get()));
  self->connections_.push_back(
      connect_signal(view, "create", &WebKitView::handle_create, self.get()));
  self->connections_.push_back(
      connect_signal(view, "close", &WebKitView::handle_close, self.get()));
  self->connections_.push_back(
      connect_signal(view, "destroy", &WebKitView::handle_view_destroyed, self.get()));
  self->connections_.push_back(connect_signal(
      view, "web-process-terminated", &WebKitView::handle_web_process_terminated, self.get()));
  // Two handlers work together when zoom is off: one swallows the pinch gesture, the other undoes
  // a zoom level that changed by another way.
  if (!behaviour.zoom) {
    self->connections_.push_back(
        connect_signal(view, "event", &WebKitView::handle_event, self.get()));
    self->connections_.push_back(
        connect_signal(view, "notify::zoom-level", &WebKitView::handle_zoom_changed, self.get()));
  }
  self->connections_.push_back(
      connect_signal(view, "notify::uri", &WebKitView::handle_uri_changed, self.get()));
  self->connections_.push_back(connect_signal(view, "notify::is-web-process-responsive",
                                              &WebKitView::handle_responsiveness, self.get()));

  // Drags from other programs (files from the file manager...) are kept from the page; its own
  // drag-and-drop goes through the view's drop site and stays.
  if (!behaviour.external_drops) self->foreign_drops_ = std::make_unique<ForeignDropFilter>(widget);

  gtk_container_add(GTK_CONTAINER(gtk_window), widget);
  gtk_widget_show(widget);
  gtk_widget_grab_focus(widget);
  // Comes last so that the start URL passes the same checks as later navigations.
  webkit_web_view_load_uri(view, options.start_url.c_str());
  return self;
}

// The order matters. The repeating timeout and the guard's callback hold this pointer, so they are
// ended first, and the drop filter goes while its widget still exists. With the connections
// cleared, destroying the widget no longer reaches handle_view_destroyed(), so the bridge is
// detached here by hand.
WebKitView::~WebKitView() {
  stop_unresponsive_reports();
  foreign_drops_.reset();
  if (guard_) guard_->close();
  connections_.clear();
  if (bridge_) bridge_->detach();
  if (view_ && !view_destroyed_) gtk_widget_destroy(GTK_WIDGET(view_.get()));
}

// Runs asynchronously. No callback is passed, so neither a result nor a script error comes back to
// the caller.
void WebKitView::evaluate_script(std::string script) {
  platform::UiThread::expect("WebView::evaluate_script");
  if (view_destroyed_) return;
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitView::reload() {
  platform::UiThread::expect("WebView::reload");
  if (view_destroyed_) return;
  webkit_web_view_reload(view_.get());
}

// Empty before the first load and after the view is gone. During a load this may already be the
// new page's URL, unlike document_uri_.
std::string WebKitView::current_url() {
  platform::UiThread::expect("WebView::current_url");
  const char* uri = view_destroyed_ ? nullptr : webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

void WebKitView::close() {
  platform::UiThread::expect("WebView::close");
  if (view_destroyed_) return;
  WebKitWebView* view = view_.get();
  // A web process that answers ends with its view; one that does not would stay busy.
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    stop_unresponsive_reports();
    webkit_web_view_terminate_web_process(view);
  }
  // Emits "destroy", so handle_view_destroyed() sets the flag before this returns, and a second
  // close() does nothing.
  gtk_widget_destroy(GTK_WIDGET(view));
}

void WebKitView::handle_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  // The page asked to close; the shell decides what that does (from its loop).
  if (!self->view_destroyed_) self->events_->on_close_requested();
}

// A crash and an exceeded memory limit are reported alike. The termination that close() requests
// itself arrives with the API reason and is dropped.
void WebKitView::handle_web_process_terminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  // Ended by the program itself (the view going away) is no failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!self->view_destroyed_) {
    self->events_->on_process_failed(platform::ProcessFailure::page_process_exited);
  }
}

// WebKit says only when the web process stops or starts answering; the shell expects the
// unresponsive report again every few seconds for as long as it lasts (platform.hpp), as
// WebView2 gives it.
void WebKitView::handle_responsiveness(GObject* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  // Removed whichever way the state changed, so at most one timeout runs at a time.
  self->stop_unresponsive_reports();
  if (self->view_destroyed_ ||
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))) {
    return;
  }
  // The first report goes out at once and the timeout adds the rest: at about 0, 5, 10 seconds and
  // so on.
  report_unresponsive(self);
  self->unresponsive_reports_ = g_timeout_add_seconds(5, &WebKitView::report_unresponsive, self);
}

// Asks to continue even when the shell's handler fails. The timeout thus ends only through
// stop_unresponsive_reports(), and the stored id stays valid until then.
gboolean WebKitView::report_unresponsive(gpointer data) {
  return guard(gboolean(G_SOURCE_CONTINUE), [data]() -> gboolean {
    auto* self = static_cast<WebKitView*>(data);
    if (!self->view_destroyed_) {
      self->events_->on_process_failed(platform::ProcessFailure::page_unresponsive);
    }
    return G_SOURCE_CONTINUE;
  });
}

// Zero is never a GLib source id. Resetting to it makes repeated calls harmless, which the several
// callers rely on.
void WebKitView::stop_unresponsive_reports() {
  if (unresponsive_reports_ != 0) g_source_remove(unresponsive_reports_);
  unresponsive_reports_ = 0;
}

void WebKitView::handle_view_destroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  self->view_destroyed_ = true;
  self->stop_unresponsive_reports();
  if (self->bridge_) self->bridge_->detach();
}

void WebKitView::handle_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  if (self->view_destroyed_) return;
  // Borrowed from the result, so it is not released here; the string made from it below is ours to
  // free.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The channel carries strings; anything else is not a message of ours.
  if (!value || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  // Sent with the URL of the document on show: while page B is loading over page A, a message from
  // A still carries A's URL.
  self->events_->on_web_message(text ? text.get() : "", self->document_uri_);
}

// "event" is emitted before the signal for the specific event type, and TRUE ends the handling
// there. Other events get FALSE and go on as usual.
gboolean WebKitView::handle_event(GtkWidget*, GdkEvent* event, gpointer) {
  // Pinch zoom is off: the touch-pad gesture never reaches the view.
  return is_zoom_gesture(event) ? TRUE : FALSE;
}

// Setting the level notifies again, and the comparison ends that recursion: a change to 1.2 sets
// 1.0, the nested call finds 1.0 and returns.
void WebKitView::handle_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  // The page is always shown at 100 %.
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
  }
}

void WebKitView::handle_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->identity_.product_name.c_str());
  // The zeros stand in for parts that sscanf does not find: "1.4" gives 1, 4, 0, and "2.3.1-beta"
  // gives 2, 3, 1.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->identity_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Kept with the other connections, so the destructor cuts the session off from this object too.
  self->connections_.push_back(
      connect_signal(session, "create-web-view", &WebKitView::handle_automation_view, self));
}

WebKitWebView* WebKitView::handle_automation_view(WebKitAutomationSession*, gpointer data) {
  // The one window is the browsing context a driver gets; the program never opens another.
  auto* self = static_cast<WebKitView*>(data);
  // WebKit accepts only a view that was constructed as controlled by automation, which create()
  // ensures when the option is on.
  return self->view_destroyed_ ? nullptr : self->view_.get();
}

}  // namespace tavrolinde::backend::gtk
