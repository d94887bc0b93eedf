#pragma once

#include <string>
#include <vector>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/tray.h"
#include "shell/platform.h"

namespace daon::gtk {

// The shell's view of the desktop, served by GTK: the window "main", the tray, the GLib main
// loop and the process.
class GtkPlatform final : public shell::Platform {
 public:
  GtkPlatform(MainWindow& window, Tray& tray, MainThread& main_thread,
              std::vector<std::string> arguments);

  void hide_from_taskbar() override;
  Status create_tray(const shell::TrayModel& model,
                     std::function<void(std::string_view item_id)> on_menu,
                     std::function<void()> on_left_click) override;
  bool window_exists() override { return true; }
  void show_window() override { window_.show(); }
  void hide_window() override { window_.hide(); }
  void focus_window() override { window_.focus(); }
  void post(std::function<void()> action) override { main_thread_.post(std::move(action)); }
  [[noreturn]] void exit(int status) override;
  Status restart() override;

 private:
  MainWindow& window_;
  Tray& tray_;
  MainThread& main_thread_;
  std::vector<std::string> arguments_;
};

}  // namespace daon::gtk
