#include "backend/gtk/foreign_drop_filter.hpp"

#include "backend/callback_barrier.hpp"

namespace tavrolinde::backend::gtk {

namespace {

void pass_to_gtk(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
}

}  // namespace

ForeignDropFilter::ForeignDropFilter(GtkWidget* view) : view_(view) {
  gdk_event_handler_set(&ForeignDropFilter::handle_event, this, nullptr);
}

ForeignDropFilter::~ForeignDropFilter() {
  gdk_event_handler_set(&pass_to_gtk, nullptr, nullptr);
}

void ForeignDropFilter::handle_event(GdkEvent* event, gpointer data) {
  guard_void([&] {
    if (static_cast<ForeignDropFilter*>(data)->refuse(event)) return;
    gtk_main_do_event(event);
  });
}

bool ForeignDropFilter::refuse(GdkEvent* event) const {
  if (event->type != GDK_DRAG_MOTION && event->type != GDK_DROP_START) return false;
  GdkDragContext* context = event->dnd.context;
  // A drag started by a widget of this process (the page's own drag-and-drop) has its source
  // widget here; one from another client has none.
  if (!context || gtk_drag_get_source_widget(context)) return false;
  // Only the window that holds the view; once the page has closed it, nothing is left to guard.
  GtkWidget* target = gtk_get_event_widget(event);
  if (!target || gtk_widget_get_toplevel(view_) != target) return false;
  if (event->type == GDK_DRAG_MOTION) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), event->dnd.time);
  } else {
    gdk_drop_finish(context, FALSE, event->dnd.time);
  }
  return true;
}

}  // namespace tavrolinde::backend::gtk
