#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "shell/shell_services.h"
#include "state/data_dir.h"
#include "state/process_presence.h"
#include "state/settings.h"
#include "state/settings_lock.h"
#include "watcher/watch_service.h"

namespace daon::shell {

namespace {

// Loads the stored record, sets automatic watching and stores it again; the service is not
// touched when any of that fails.
Result<state::AppSettings> store_auto_watch(CommandContext& context, bool enabled) {
  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  auto lock = state::SettingsLock::acquire(*path);
  if (!lock) return fail(lock.error());
  auto settings = state::load_settings_from_file(*path);
  if (!settings) return fail(settings.error());
  settings->auto_watch_enabled = enabled;
  auto save_path = context.data_paths.settings_file();
  if (!save_path) return fail(save_path.error());
  note_settings_in_force(context.app, *settings);
  if (auto saved = state::save_settings_to_file(*save_path, *settings); !saved) {
    return fail(saved.error());
  }
  return settings;
}

// The answer of a process that keeps no watch worker: the switch as stored, and under
// "appliedBy" the running processes that follow the settings file and so act on it ("app",
// "watch"; empty when none runs).
Json stored_switch_answer(const CommandContext& context, bool enabled) {
  const state::SettingsReaders readers = state::running_settings_readers(context.data_paths);
  Json applied_by = Json::array();
  if (readers.app) applied_by.push_back("app");
  if (readers.watch) applied_by.push_back("watch");
  return Json{{"autoWatchEnabled", enabled}, {"appliedBy", std::move(applied_by)}};
}

Result<Json> start_auto_watch(CommandContext& context) {
  auto settings = store_auto_watch(context, true);
  if (!settings) return fail(settings.error());
  if (!keeps_watch_service(context)) return stored_switch_answer(context, true);
  auto status =
      watcher::sync_watch_service(context.app.watch, *settings, context.data_paths, context.events);
  if (!status) return fail(status.error());
  return watcher::to_json(*status);
}

Result<Json> stop_auto_watch(CommandContext& context) {
  auto settings = store_auto_watch(context, false);
  if (!settings) return fail(settings.error());
  if (!keeps_watch_service(context)) return stored_switch_answer(context, false);
  auto status = context.app.watch.with([](watcher::WatchService& watch) { return watch.stop(); });
  if (!status) return fail(status.error());
  return watcher::to_json(*status);
}

Result<Json> auto_watch_status(CommandContext& context) {
  auto status = context.app.watch.with([](watcher::WatchService& watch) { return watch.status(); });
  if (!status) return fail(status.error());
  return watcher::to_json(*status);
}

}  // namespace

void register_watch_commands(CommandTable& table) {
  table.add("start_auto_watch", Runs::inline_call, &start_auto_watch);
  // A stop waits for the watch worker to end what it is doing.
  table.add("stop_auto_watch", Runs::worker, &stop_auto_watch);
  table.add("auto_watch_status", Runs::inline_call, &auto_watch_status);
}

}  // namespace daon::shell
