#include <chrono>
#include <string>
#include <vector>

#include "shell/commands/commands.h"
#include "shell/folder_probe.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/record.h"

namespace daon::shell {

namespace {

// How long a saved folder may take to answer before it is reported as not answering.
constexpr std::chrono::milliseconds kFolderCheckLimit{2000};

Result<Json> saved_folder_states(CommandContext& context) {
  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  auto settings = state::load_settings_from_file(*path);
  if (!settings) return fail(settings.error());
  std::vector<std::string> paths;
  for (const state::WatchFolder& folder : settings->watch_folders) paths.push_back(folder.path);
  const auto problems = check_folders(paths, &check_folder, kFolderCheckLimit);
  Json states = Json::array();
  for (size_t index = 0; index < paths.size(); ++index) {
    const Json problem =
        problems[index] == FolderProblem::none ? Json(nullptr) : Json(text_of(problems[index]));
    states.push_back(Json{{"path", paths[index]}, {"problem", problem}});
  }
  return states;
}

}  // namespace

void register_folder_state_commands(CommandTable& table) {
  // A share whose server is away may keep a folder from answering: never on the window's thread.
  table.add("saved_folder_states", Runs::worker, &saved_folder_states);
}

}  // namespace daon::shell
