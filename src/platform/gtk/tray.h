#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/platform.h"
#include "support/expected.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace daon::gtk {

// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) whose menu opens on a click.
class Tray {
 public:
  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  // `icon_png` is the icon's PNG file content; the indicator takes icons by file.
  Status create(const shell::TrayModel& model, std::string_view icon_png,
                std::function<void(std::string_view item_id)> on_menu);

  // Activates the menu item `item_id` as a click on it would; false when there is none.
  bool activate(std::string_view item_id);

 private:
  static void on_item_activated(GtkWidget* item, void* self);

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(std::string_view)> on_menu_;
};

}  // namespace daon::gtk
