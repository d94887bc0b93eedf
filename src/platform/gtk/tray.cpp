/*
 * Builds the tray icon and its menu from a model and routes menu clicks to one callback. The icon
 * goes to a file first, then the menu is filled, and the indicator is made last and given both.
 * Clickable items carry their id, which the click handler reads back.
 */
#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/gtk/runtime_dir.h"

namespace daon::gtk {

namespace {

constexpr const char* kIconName = "daongyeol-tray";
constexpr const char* kItemIdKey = "daongyeol-item-id";

}  // namespace

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

Status Tray::create(const shell::TrayModel& model, std::string_view icon_png,
                    std::function<void(std::string_view item_id)> on_menu) {
  if (indicator_ != nullptr) return fail("failed to create tray icon: it exists already");
  auto icon_path = write_runtime_file(std::string(kIconName) + ".png", icon_png);
  if (!icon_path) return fail("failed to create tray icon: " + icon_path.error());
  auto folder = private_runtime_dir();
  if (!folder) return fail("failed to create tray icon: " + folder.error());

  on_menu_ = std::move(on_menu);
  menu_ = gtk_menu_new();
  // A new widget has a floating reference; sinking it makes this object an owner, which the
  // destructor's unref relies on.
  g_object_ref_sink(menu_);
  for (const auto& entry : model.items) {
    GtkWidget* item = nullptr;
    if (entry.separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
      // The item owns a copy of the id and frees it with itself, so the model need not outlive
      // this call.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_item_activated), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);

  // The icon is named without folder or extension and looked up in the given folder, where
  // daongyeol-tray.png was just written.
  indicator_ = app_indicator_new_with_path(
      model.id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
  if (indicator_ == nullptr) return fail("failed to create tray icon");
  app_indicator_set_icon_full(indicator_, kIconName, model.tooltip.c_str());
  app_indicator_set_title(indicator_, model.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // A new indicator is passive and stays hidden until this.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void Tray::on_item_activated(GtkWidget* item, gpointer self) {
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  auto* tray = static_cast<Tray*>(self);
  if (id != nullptr && tray->on_menu_) tray->on_menu_(id);
}

}  // namespace daon::gtk
