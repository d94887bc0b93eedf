#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/bridge.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/tray.h"
#include "shell/platform.h"

namespace daon::gtk {

// The desktop as the shell sees it, served by GTK and WebKit: the window "main" with the page,
// the bridge, the tray, the GLib main loop and the process. Built once in `main` after gtk_init
// and kept for the life of the process.
class GtkPlatform final : public shell::Platform {
 public:
  explicit GtkPlatform(std::vector<std::string> arguments);
  ~GtkPlatform() override;

  // Where the core's events for the page go, from any thread.
  EventSink& page_events() { return bridge_.events(); }

  int run(const shell::AppConfig& config, shell::Application& app) override;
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
  void start(const shell::AppConfig& config, shell::Application& app);

  std::vector<std::string> arguments_;
  std::string executable_;  // real path, read at start before any update replaced it
  // What a restart starts: an app folder's bin/daongyeol (the new version after an update).
  std::string restart_program_;
  MainThread main_thread_;
  MainWindow window_;
  Tray tray_;
  Bridge bridge_;
  std::unique_ptr<UpdateOperations> updates_;
};

}  // namespace daon::gtk
