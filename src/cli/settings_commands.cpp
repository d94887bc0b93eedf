/*
 * Reads and edits the stored settings through the session's command table, holding the settings
 * lock over the whole edit.
 */
#include "cli/settings_commands.h"

#include "shell/commands/commands.h"
#include "state/settings_lock.h"

namespace daon::cli {

Result<state::AppSettings> load_settings(TableSession& session) {
  return session.call<state::AppSettings>(shell::kLoadSettingsCommand);
}

Result<state::AppSettings> change_settings(
    TableSession& session, const std::function<Status(state::AppSettings&)>& change) {
  // No other process's change may come between this load and this save.
  auto lock = state::lock_settings(session.context().data_paths);
  // The lock is held until the function returns, past the save.
  if (!lock) return fail(lock.error());
  auto settings = load_settings(session);
  if (!settings) return settings;
  // An error from change returns before the save, so the edited copy is dropped.
  if (auto changed = change(*settings); !changed) return fail(changed.error());
  Json args = Json::object();
  args["settings"] = state::to_json(*settings);
  auto saved = session.invoke("save_settings", args);
  if (!saved) return fail(saved.error());
  return state::settings_from_json(*saved);
}

}  // namespace daon::cli
