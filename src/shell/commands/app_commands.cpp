#include "shell/commands/commands.h"
#include "shell/launch_at_login.h"
#include "shell/shell_services.h"
#include "shell/url_opener.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/record.h"
#include "watcher/watch_service.h"

namespace daon::shell {

namespace {

// What the About tab shows.
struct AppInfo {
  std::string version;
  std::string app_data_dir;
  std::string settings_path;
  std::string log_path;
  bool launch_at_login = false;
  std::string website;  // the address open_website opens
};

template <RecordRef<AppInfo> Self, class Visit>
void visit_fields(Self& info, Visit&& visit) {
  visit("version", info.version);
  visit({"appDataDir", TextForm::path}, info.app_data_dir);
  visit({"settingsPath", TextForm::path}, info.settings_path);
  visit({"logPath", TextForm::path}, info.log_path);
  visit("launchAtLogin", info.launch_at_login);
  visit("website", info.website);
}

Result<Json> app_info(CommandContext& context) {
  auto services = services_of(context);
  if (!services) return fail(services.error());
  const auto& data_dir = context.data_paths.folder();
  if (!data_dir) return fail("failed to resolve app data directory: " + data_dir.error());
  auto settings_path = context.data_paths.settings_file();
  if (!settings_path) return fail(settings_path.error());
  auto log_path = context.data_paths.log_file();
  if (!log_path) return fail(log_path.error());
  auto launch_at_login = launch_at_login_enabled((*services)->login_item());

  return record_json(AppInfo{(*services)->config().version, *data_dir, *settings_path, *log_path,
                             launch_at_login.value_or(false), (*services)->config().website});
}

// Starts the watch worker again over the stored settings, as it ran before a restart that did
// not happen.
void resume_watching(CommandContext& context) {
  auto path = context.data_paths.settings_file();
  if (!path) return;
  auto settings = state::load_settings_from_file(*path);
  if (!settings) return;
  (void)watcher::sync_watch_service(context.app.watch, *settings, context.data_paths,
                                    context.events);
}

// Frees what the next process needs (the watch worker, the single-instance lock), then asks the
// platform for the restart. On success the process is gone and no answer is sent; on failure this
// process goes on as before, with its lock and its watch worker.
Result<Json> restart_app(CommandContext& context) {
  auto services = services_of(context);
  if (!services) return fail(services.error());
  AppState& app = context.app;
  auto was_watching = app.watch.with([](watcher::WatchService& watch) {
    const bool running = watch.status().running;
    watch.stop();
    return running;
  });
  if (!was_watching) return fail(was_watching.error());
  auto released = app.instance.with([](std::optional<state::InstanceLock>& lock) {
    const bool held = lock.has_value();
    lock.reset();
    return held;
  });
  if (!released) return fail(released.error());

  auto restarted = (*services)->platform().restart();
  if (restarted) return Json(nullptr);
  if (*released) {
    // The lock is taken back unless a new process has it already.
    if (auto lock = state::acquire_single_instance_lock(context.data_paths);
        lock && lock->has_value()) {
      (void)app.instance.with(
          [&](std::optional<state::InstanceLock>& held) { held = std::move(*lock); });
    }
  }
  if (*was_watching) resume_watching(context);
  return fail(restarted.error());
}

Result<Json> open_website(CommandContext& context) {
  auto services = services_of(context);
  if (!services) return fail(services.error());
  if (auto opened = open_url((*services)->config().website); !opened) {
    return fail(opened.error());
  }
  return Json(nullptr);
}

}  // namespace

void register_app_commands(CommandTable& table) {
  table.add("app_info", Runs::inline_call, &app_info);
  table.add("restart_app", Runs::inline_call, &restart_app);
  table.add("open_website", Runs::inline_call, &open_website);
}

}  // namespace daon::shell
