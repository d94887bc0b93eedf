#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/bridge.h"
#include "platform/gtk/instance_channel.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/tray_host.h"
#include "platform/gtk/updater_operations.h"
#include "shell/platform.h"

namespace daon::gtk {

// The desktop as the shell sees it, served by GTK and WebKit: the window "main" with the page,
// the bridge, the tray, the GLib main loop and the process. Built once in `main` after gtk_init
// and kept for the life of the process.
class GtkPlatform final : public shell::Platform {
 public:
  // `startup_id` is the launcher's startup-notification id for this launch (may be empty).
  GtkPlatform(std::vector<std::string> arguments, std::string startup_id);
  ~GtkPlatform() override;

  // Where the core's events for the page go, from any thread.
  EventSink& page_events() { return bridge_.events(); }

  int run(const shell::AppConfig& config, shell::Application& app) override;
  void hide_from_taskbar() override;
  bool tray_host_present() override { return tray_host_.present(); }
  void listen_for_later_launches(std::function<void()> on_activate) override;
  void activate_running_instance() override;
  Status create_tray(const shell::TrayModel& model,
                     std::function<void(std::string_view item_id)> on_menu,
                     std::function<void()> on_left_click) override;
  bool window_exists() override { return true; }
  void show_window() override;
  void hide_window() override;
  void focus_window() override;
  void post(std::function<void()> action) override { main_thread_.post(std::move(action)); }
  [[noreturn]] void exit(int status) override;
  Status restart() override;

 private:
  void start(const shell::AppConfig& config, shell::Application& app);

  // The page is made when the window is first shown, released once the window has been hidden
  // for a while with no call of the page unanswered, and made again, on the tab and folder it
  // showed, when the window is shown.
  void schedule_page_release();
  void cancel_page_release();
  static int on_page_release_due(void* self);
  static void on_page_state(GObject* view, GAsyncResult* result, void* self);
  void release_page(std::string page_state);
  void ensure_page();

  std::vector<std::string> arguments_;
  std::string executable_;  // real path, read at start before any update replaced it
  // What a restart starts: an app folder's bin/daongyeol (the new version after an update).
  std::string restart_program_;

  std::string startup_id_;
  const state::DataPaths* data_paths_ = nullptr;  // the shell's, known once the loop runs
  MainThread main_thread_;
  MainWindow window_;
  Tray tray_;
  TrayHostWatch tray_host_;
  InstanceChannel instance_channel_;
  Bridge bridge_;
  std::unique_ptr<UpdaterOperations> updates_;  // none when this build has no updates
  bool serving_ = false;  // commands and updates are in place: a page may be made
  unsigned page_release_timer_ = 0;
  std::string released_page_state_;  // JSON object the new page starts from
};

}  // namespace daon::gtk
