#include "backend/gtk/gtk_main_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>

#include "backend/gtk/image.hpp"
#include "core/platform/ui_thread.hpp"
#include "core/shell/window_geometry.hpp"

namespace tavrolinde::backend::gtk {

Result<std::unique_ptr<GtkMainWindow>> GtkMainWindow::create(
    const platform::WindowOptions& options) {
  std::unique_ptr<GtkMainWindow> self(new GtkMainWindow());
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return fail("the window could not be created");
  self->window_ = GObjectRef<GtkWidget>::retain(widget);
  GtkWindow* window = GTK_WINDOW(widget);

  gtk_widget_set_name(widget, options.label.c_str());
  gtk_window_set_title(window, options.title.c_str());
  // GTK sizes are logical pixels; the scale factor of the monitor is applied by GTK. The sizes
  // are fitted to the primary monitor's work area (where the window manager opens a new
  // window); the frame is the window manager's and unknown here, so none is counted.
  platform::Size inner = options.inner_size;
  platform::Size min_inner = options.min_inner_size;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    const shell::WindowFit fit = shell::fit_to_work_area(
        inner, min_inner, {0, 0}, {work.x, work.y, work.width, work.height}, work.x, work.y);
    inner = fit.client;
    min_inner = fit.min_client;
  }
  gtk_window_set_default_size(window, inner.width, inner.height);
  GdkGeometry geometry{};
  geometry.min_width = min_inner.width;
  geometry.min_height = min_inner.height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (options.icon) {
    if (auto pixbuf = pixbuf_from_image(*options.icon)) gtk_window_set_icon(window, pixbuf.get());
  }

  self->destroy_connection_ =
      connect_signal(widget, "destroy", &GtkMainWindow::handle_destroy, self.get());
  self->state_connection_ =
      connect_signal(widget, "window-state-event", &GtkMainWindow::handle_state, self.get());
  if (options.visible_at_creation) {
    gtk_widget_show(widget);
    gtk_window_present(window);
  }
  return self;
}

GtkMainWindow::~GtkMainWindow() {
  destroy_connection_.disconnect();
  state_connection_.disconnect();
  if (!destroyed_ && window_) gtk_widget_destroy(window_.get());
}

void GtkMainWindow::handle_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  if (auto handler = std::move(self->destroyed_handler_)) handler();
}

gboolean GtkMainWindow::handle_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

Result<void> GtkMainWindow::show() {
  platform::UiThread::expect("Window::show");
  if (destroyed_) return fail("the window is gone");
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkMainWindow::unminimize() {
  platform::UiThread::expect("Window::unminimize");
  if (destroyed_) return fail("the window is gone");
  if (iconified_) {
    gtk_window_deiconify(GTK_WINDOW(window_.get()));
    // The state event confirming it comes later, from the X server or the window manager; a
    // focus request right after this one must not see the old state. Should the window stay
    // iconified after all, that event sets the flag again.
    iconified_ = false;
  }
  return {};
}

Result<void> GtkMainWindow::focus() {
  platform::UiThread::expect("Window::focus");
  if (destroyed_) return fail("the window is gone");
  GtkWidget* widget = window_.get();
  if (!gtk_widget_get_visible(widget) || iconified_) return {};
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // A request carrying a real server time passes the window manager's focus-stealing check,
  // where GDK_CURRENT_TIME may be refused.
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget);
      gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
    timestamp = gdk_x11_get_server_time(gdk_window);
  }
#endif
  gtk_window_present_with_time(GTK_WINDOW(widget), timestamp);
  return {};
}

Result<void> GtkMainWindow::hide() {
  platform::UiThread::expect("Window::hide");
  if (destroyed_) return fail("the window is gone");
  gtk_widget_hide(window_.get());
  return {};
}

void GtkMainWindow::on_destroyed(std::function<void()> handler) {
  destroyed_handler_ = std::move(handler);
}

}  // namespace tavrolinde::backend::gtk
