#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/background_notices.h"
#include "shell/command_table.h"
#include "shell/login_item.h"
#include "shell/platform.h"
#include "shell/shell_services.h"
#include "shell/task_pool.h"
#include "shell/window_events.h"
#include "support/json.h"

namespace daon::shell {

class SettingsFollower;

// The assembled shell: shared state, login item, command table and task pool, and the handlers
// the platform calls. Lives for the whole event loop.
class Application {
 public:
  // `page_events` is where events for the page go, from any thread.
  Application(Platform& platform, EventSink& page_events, const AppConfig& config,
              std::unique_ptr<LoginItem> login_item);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // The setup step, run once on the event-loop thread after the window exists. Nothing when the
  // application runs on; otherwise the status the process must end with now: 0 when another
  // instance runs (nothing touched), non-zero when start-up failed (the text is on stderr).
  std::optional<int> setup();

  // The window's close request: the window is hidden, never closed. Where no tray shows the app,
  // closing it quits unless automatic watching is on; then the app says once, with a desktop
  // notification, that it goes on.
  void close_requested();

  // Quits as the tray's "quit" does, also on SIGTERM, SIGINT and SIGHUP: the watch worker is
  // stopped, the single-instance lock released, and the process ends with status 0.
  void quit();

  // A request from the page. `answer` is called exactly once, on the event-loop thread, with the
  // answer's JSON text or the error text: at once for inline commands, when the user answers for
  // deferred ones, and (through Platform::post, the only crossing) when a worker command ends.
  // A worker writes its answer out itself.
  void invoke(const std::string& name, const Json& args,
              std::function<void(const Result<std::string>&)> answer);

  // For a bridge that dispatches by itself: the table, the context every command gets, and the
  // pool that worker commands run on.
  const CommandTable& table() const { return table_; }
  // The platform's own commands (the folder dialog, updates) join the table before the first
  // request is served.
  void add_platform_commands(const std::function<void(CommandTable&)>& add);
  CommandContext& context() { return context_; }
  TaskPool& pool() { return pool_; }

  ShellServices& services() { return services_; }
  AppState& state() { return state_; }

 private:
  enum class SetupOutcome { running, another_instance };
  Result<SetupOutcome> run_setup_steps();
  Status store_instance_lock(state::InstanceLock lock);
  void follow_settings_file(const std::string& settings_path);
  bool watching_wanted();

  Platform& platform_;
  AppState state_;
  // Every event for the page goes through the window's state first.
  WindowEvents page_events_;
  std::unique_ptr<LoginItem> login_item_;
  ShellServices services_;
  CommandTable table_;
  CommandContext context_;
  BackgroundNotices notices_;
  TaskPool pool_;  // ends its workers before anything they use
  std::unique_ptr<SettingsFollower> settings_follower_;  // first to stop
};

// Sent to the page when another process changed the settings file; the payload is the record
// now in force.
inline constexpr std::string_view kSettingsChangedEvent = "settings-changed";

struct RunOptions {
  // End the process with the loop's status without unwinding: quitting never waits for a pass or
  // batch run in progress. Tests turn it off to get the status back.
  bool end_process = true;
};

inline constexpr int kConfigurationExitStatus = 101;
inline constexpr int kStartupFailureExitStatus = 1;

// The process entry: builds the fixed configuration (status 101 when it cannot be built), the
// login item and the shell, and runs the platform's event loop (Platform::run). Returns the exit
// status (only when `options.end_process` is off).
int run(Platform& platform, EventSink& page_events, const RunOptions& options = {});

}  // namespace daon::shell
