#include <cerrno>

#include "shell/commands/commands.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/fs.h"

namespace daon::shell {

namespace {

// Why a saved folder cannot be scanned now, as the page marks it: "missing" when the path is gone
// or no longer a folder, "unreadable" when it may not be listed; null when it can be listed.
Json folder_problem(const std::string& path) {
  auto listed = fs::DirectoryReader::open(path);
  if (listed) return nullptr;
  switch (listed.error().code) {
    case ENOENT:
    case ENOTDIR:
      return "missing";
    case EACCES:
    case EPERM:
      return "unreadable";
    default:
      return nullptr;
  }
}

Result<Json> saved_folder_states(CommandContext& context) {
  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  auto settings = state::load_settings_from_file(*path);
  if (!settings) return fail(settings.error());
  Json states = Json::array();
  for (const state::WatchFolder& folder : settings->watch_folders) {
    states.push_back(Json{{"path", folder.path}, {"problem", folder_problem(folder.path)}});
  }
  return states;
}

}  // namespace

void register_folder_state_commands(CommandTable& table) {
  table.add("saved_folder_states", Runs::inline_call, &saved_folder_states);
}

}  // namespace daon::shell
