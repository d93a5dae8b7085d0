#pragma once

// A top-level GTK window. The web view, when there is one, is its only child.

#include <gtk/gtk.h>

#include <functional>

#include "core/platform/platform.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tavrolinde::linux_backend {

class MainWindow final : public platform::Window {
 public:
  // UI thread. The window is shown at once. on_gone is called after the window has been
  // destroyed and after the handler given to on_destroyed.
  static Result<std::unique_ptr<MainWindow>> create(const platform::WindowOptions& options,
                                                    std::function<void()> on_gone);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> focus() override;
  Result<void> hide() override;
  void on_destroyed(std::function<void()> handler) override;

  // The GTK window while it exists, else null.
  GtkWindow* gtk_window() const { return destroyed_ ? nullptr : GTK_WINDOW(window_.get()); }

 private:
  MainWindow() = default;
  static void handle_destroy(GtkWidget* widget, gpointer self);
  static gboolean handle_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

  GObjectRef<GtkWidget> window_;
  SignalConnection destroy_connection_;
  SignalConnection state_connection_;
  std::function<void()> destroyed_handler_;
  std::function<void()> on_gone_;
  bool destroyed_ = false;
  bool iconified_ = false;
};

}  // namespace tavrolinde::linux_backend
