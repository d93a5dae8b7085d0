#pragma once

// Keeps drags that come from other programs (files from the file manager, text from another
// application) away from the web view, while drags the page itself starts keep working.
//
// The web view's drop site serves both kinds, and its own drag handlers are connected when the
// view is built, so a handler of ours on the view would run after them. The filter therefore
// sits in front of GTK: it sees the drag events of the view's window before GTK looks for a
// drop site, and refuses every drag that no widget of this process started.

#include <gtk/gtk.h>

namespace tavrolinde::backend::gtk {

class ForeignDropFilter {
 public:
  // UI thread. Guards the window that holds `view` for as long as the filter lives. Only one
  // filter may exist at a time: it takes GTK's place as the handler of all events and gives it
  // back when destroyed.
  explicit ForeignDropFilter(GtkWidget* view);
  ~ForeignDropFilter();
  ForeignDropFilter(const ForeignDropFilter&) = delete;
  ForeignDropFilter& operator=(const ForeignDropFilter&) = delete;

 private:
  static void handle_event(GdkEvent* event, gpointer self);
  // Answers a drag event from another program itself; false for every other event.
  bool refuse(GdkEvent* event) const;

  GtkWidget* view_;
};

}  // namespace tavrolinde::backend::gtk
