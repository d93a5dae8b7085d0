#pragma once

// A top-level GTK window. The web view, when there is one, is its only child.

#include <gtk/gtk.h>

#include <functional>

#include "backend/gtk/glib_handles.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::gtk {

class GtkMainWindow final : public platform::Window {
 public:
  // UI thread. The window is shown at once when the options say so.
  static Result<std::unique_ptr<GtkMainWindow>> create(const platform::WindowOptions& options);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> focus() override;
  Result<void> hide() override;
  void on_destroyed(std::function<void()> handler) override;

  // The GTK window while it exists, else null.
  GtkWindow* gtk_window() const { return destroyed_ ? nullptr : GTK_WINDOW(window_.get()); }

 private:
  GtkMainWindow() = default;
  static void handle_destroy(GtkWidget* widget, gpointer self);
  static gboolean handle_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

  GObjectRef<GtkWidget> window_;
  SignalConnection destroy_connection_;
  SignalConnection state_connection_;
  std::function<void()> destroyed_handler_;
  bool destroyed_ = false;
  bool iconified_ = false;
};

}  // namespace tavrolinde::backend::gtk
