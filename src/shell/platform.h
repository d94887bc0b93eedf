#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/event_sink.h"
#include "support/expected.h"

namespace daon::shell {

struct AppConfig;
class Application;

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
};

struct TrayModel {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> items;
};

// What the shell needs from the desktop: the window "main", the tray, the event loop and the
// process. The GTK layer implements it; tests use a recording implementation. All calls come
// from the event-loop thread unless said otherwise.
class Platform {
 public:
  virtual ~Platform() = default;

  // Hands control to the event loop (called by shell::run). Creates the window from
  // `config.window`, then runs `app.setup()` on the event-loop thread before any page request or
  // tray action is handled: when it gives a status, the process ends at once with that status.
  // Otherwise serves the page's requests with `app.invoke` (or app.table()/context()/pool()),
  // hands every close request of the window to `app.close_requested()`, and runs the loop until
  // `exit`. SIGTERM, SIGINT and SIGHUP go to `app.quit()`. Returns the exit status; when the loop
  // cannot be started it reports why on standard error and returns a non-zero status. The default
  // has no loop and fails.
  virtual int run(const AppConfig& config, Application& app);

  // Keeps the application out of the task bar / Dock while a tray shows its icon. Failures are
  // ignored.
  virtual void hide_from_taskbar() = 0;

  // Whether this process was started by the login item (kLoginStartArgument): such a start keeps
  // the window hidden once the user has seen it; any other start shows it.
  virtual bool started_at_login() { return false; }

  // Whether the desktop shows the tray icon now. Without a tray the window is the only way in:
  // it is an ordinary task-bar window, shown at every start.
  virtual bool tray_host_present() { return true; }

  // Called once this process holds the single-instance lock: from then on a later launch of the
  // program calls `on_activate` on the event-loop thread. Failures are reported on standard error
  // and otherwise ignored.
  virtual void listen_for_later_launches(std::function<void()> on_activate) { (void)on_activate; }

  // Called by a launch that found another instance running, before it ends: asks that instance
  // to show its window. Failures are reported on standard error and otherwise ignored.
  virtual void activate_running_instance() {}

  // Installs the tray icon with its menu; `on_menu` receives an item's id, `on_left_click` a
  // left-button release over the icon. Both are called on the event-loop thread.
  virtual Status create_tray(const TrayModel& model,
                             std::function<void(std::string_view item_id)> on_menu,
                             std::function<void()> on_left_click) = 0;

  virtual bool window_exists() = 0;
  // Whether the window is on screen now.
  virtual bool window_visible() { return false; }
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  virtual void focus_window() = 0;

  // Runs `action` on the event-loop thread; callable from any thread.
  virtual void post(std::function<void()> action) = 0;

  // Runs `action` on the event-loop thread once `delay` has passed; event-loop thread only.
  virtual void post_later(std::chrono::milliseconds delay, std::function<void()> action) {
    (void)delay;
    post(std::move(action));
  }

  // Shows a desktop notification from the app with `body`, offering to open the window (which
  // then shows and focuses it). A later notification with the same `tag` replaces the earlier
  // one. Failures (no notification service) are ignored.
  virtual void notify(std::string_view tag, const std::string& body) {
    (void)tag;
    (void)body;
  }

  // Whether this process lives on and keeps the watch worker. A front that ends after one command
  // (the command line's `invoke`) keeps none: its settings commands store the switch for the
  // processes that follow the settings file.
  virtual bool keeps_watch_service() { return true; }

  // Ends the event loop; the process exits with `status`.
  virtual void exit(int status) = 0;

  // Starts the same program with the same arguments, then exits with status 0. Returns only on
  // failure.
  virtual Status restart() = 0;
};

}  // namespace daon::shell
