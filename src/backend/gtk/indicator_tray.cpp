/*
 * Builds the tray icon and its menu, and passes menu clicks on to the shell by item id. Creation
 * fills the menu first, then writes the icon file, then makes the indicator that refers to both. A
 * click arrives with a pointer to its item's record, which leads back to the tray and its handler.
 * The destructor undoes this from the signals inwards.
 */
#include "backend/gtk/indicator_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <utility>

#include "backend/gtk/image.hpp"

namespace tavrolinde::backend::gtk {

namespace {

constexpr const char* icon_name = "tray-icon";

}  // namespace

Result<std::unique_ptr<IndicatorTray>> IndicatorTray::create(const platform::TrayOptions& options,
                                                             MenuHandler on_menu_item,
                                                             const AppIdentity& identity,
                                                             const std::string& folder) {
  std::unique_ptr<IndicatorTray> self(new IndicatorTray());
  self->on_menu_item_ = std::move(on_menu_item);

  GtkWidget* menu = gtk_menu_new();
  self->menu_ = GObjectRef<GtkWidget>::retain(menu);
  for (const platform::TrayMenuItem& entry : options.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // The signal keeps a raw pointer to this record, so each record has its own allocation: its
    // address stays the same when items_ grows.
    auto& record = self->items_.emplace_back(std::make_unique<Item>(Item{self.get(), entry.id}));
    self->connections_.push_back(
        connect_signal(item, "activate", &IndicatorTray::handle_activate, record.get()));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }

  // Stays empty when no icon is given or it cannot be written.
  std::string icon;
  if (options.icon) {
    // An icon that cannot be written is left out, like an image that cannot be converted.
    if (write_png(*options.icon, folder + "/" + icon_name + ".png")) icon = icon_name;
  }

  // The icon goes in by name, without folder or extension; the last argument is where that name is
  // looked up.
  AppIndicator* indicator =
      app_indicator_new_with_path(identity.identifier.c_str(), icon.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  if (!indicator) return fail("the tray icon could not be created");
  self->indicator_ = GObjectRef<AppIndicator>::adopt(indicator);
  app_indicator_set_title(indicator, identity.product_name.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

IndicatorTray::~IndicatorTray() {
  // Handlers go before the menu and the records they point to.
  connections_.clear();
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  indicator_.reset();
  if (menu_) gtk_widget_destroy(menu_.get());
}

void IndicatorTray::handle_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  if (item->tray->on_menu_item_) item->tray->on_menu_item_(item->id);
}

}  // namespace tavrolinde::backend::gtk
