#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/bridge.h"
#include "platform/gtk/desktop_notifications.h"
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
  // `startup_id` is the launcher's startup-notification id for this launch (may be empty);
  // `login_start` whether the login item started it.
  GtkPlatform(std::vector<std::string> arguments, std::string startup_id, bool login_start);
  ~GtkPlatform() override;

  // Where the core's events for the page go, from any thread.
  EventSink& page_events() { return bridge_.events(); }

  int run(const shell::AppConfig& config, shell::Application& app) override;
  void hide_from_taskbar() override;
  bool started_at_login() override { return login_start_; }
  bool tray_host_present() override { return tray_host_.present(); }
  void listen_for_later_launches(std::function<void()> on_activate) override;
  void activate_running_instance() override;
  Status create_tray(const shell::TrayModel& model,
                     std::function<void(std::string_view item_id)> on_menu,
                     std::function<void()> on_left_click) override;
  bool window_exists() override { return true; }
  bool window_visible() override { return window_.visible(); }
  void show_window() override;
  void hide_window() override;
  void focus_window() override;
  void post(std::function<void()> action) override { main_thread_.post(std::move(action)); }
  void post_later(std::chrono::milliseconds delay, std::function<void()> action) override;
  void notify(std::string_view tag, const std::string& body) override {
    notifications_.send(tag, body);
  }
  [[noreturn]] void exit(int status) override;
  Status restart() override;

 private:
  void start(const shell::AppConfig& config, shell::Application& app);

  // The page is made when the window is first shown, released once the window has been hidden
  // for a while with no call of the page unanswered, and made again when the window is shown; it
  // starts from the window's state the core keeps.
  void schedule_page_release();
  void cancel_page_release();
  static int on_page_release_due(void* self);
  void release_page();
  void ensure_page();
  // A web view with the bridge in place; the page is loaded once its content filter is ready and
  // the page is wanted.
  WebKitWebView* make_view();

  std::vector<std::string> arguments_;
  std::string executable_;  // real path, read at start before any update replaced it
  // What a restart starts: an app folder's bin/daongyeol (the new version after an update).
  std::string restart_program_;

  std::string startup_id_;
  bool login_start_;
  const state::DataPaths* data_paths_ = nullptr;  // the shell's, known once the loop runs
  MainThread main_thread_;
  MainWindow window_;
  Tray tray_;
  TrayHostWatch tray_host_;
  InstanceChannel instance_channel_;
  DesktopNotifications notifications_;
  Bridge bridge_;
  std::unique_ptr<UpdaterOperations> updates_;  // none when this build has no updates
  bool serving_ = false;  // commands and updates are in place: a page may be made
  unsigned page_release_timer_ = 0;
  bool page_wanted_ = false;  // the page is loaded or being loaded
  bool view_ready_ = false;   // the view's content filter is in place: a page may be loaded
};

}  // namespace daon::gtk
