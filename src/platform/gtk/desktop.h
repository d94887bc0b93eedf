#pragma once

#include <string>
#include <vector>

#include "platform/gtk/bridge.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/tray.h"

namespace daon::gtk {

// Everything of the desktop application that GTK and WebKit serve, built once in `main` after
// gtk_init and kept for the life of the process.
class Desktop {
 public:
  explicit Desktop(std::vector<std::string> arguments);

  GtkPlatform& platform() { return platform_; }
  Bridge& bridge() { return bridge_; }

  // Loads the page; commands must be served from here on.
  void start_page();

 private:
  MainThread main_thread_;
  MainWindow window_;
  Tray tray_;
  Bridge bridge_;
  GtkPlatform platform_;
};

}  // namespace daon::gtk
