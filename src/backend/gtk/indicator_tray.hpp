#pragma once

// The tray icon: a StatusNotifierItem with a D-Bus menu, through libayatana-appindicator. Its
// icon is written as a PNG into the process's private runtime folder, because the item names its
// icon by file, not by pixels.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/gtk/app_identity.hpp"
#include "backend/gtk/glib_handles.hpp"
#include "core/platform/platform.hpp"

typedef struct _AppIndicator AppIndicator;

namespace tavrolinde::backend::gtk {

class IndicatorTray final : public platform::Tray {
 public:
  using MenuHandler = std::function<void(std::string_view item_id)>;

  // UI thread. Menu events reach on_menu_item on the UI thread.
  // The icon is written into `folder`, a private folder of this process.
  static Result<std::unique_ptr<IndicatorTray>> create(const platform::TrayOptions& options,
                                                       MenuHandler on_menu_item,
                                                       const AppIdentity& identity,
                                                       const std::string& folder);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

 private:
  IndicatorTray() = default;
  struct Item {
    IndicatorTray* tray;
    std::string id;
  };
  static void handle_activate(GtkMenuItem* item, gpointer data);

  MenuHandler on_menu_item_;
  GObjectRef<AppIndicator> indicator_;
  GObjectRef<GtkWidget> menu_;
  std::vector<std::unique_ptr<Item>> items_;
  std::vector<SignalConnection> connections_;
};

}  // namespace tavrolinde::backend::gtk
