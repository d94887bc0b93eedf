/*
 * Runs the `folders` subcommand, which lists the saved folders or edits them. The command line is
 * checked first, then a session is opened; `list` loads and prints, while the other actions
 * resolve their paths and apply one edit to the settings record inside change_settings. The edit
 * helpers work on that record in memory and stop at the first path that fails, possibly after
 * changing it for earlier paths. The promise that nothing is changed on failure therefore rests on
 * change_settings not saving a record whose edit returned an error.
 */
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/folder_command.h"
#include "cli/operands.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/settings_commands.h"
#include "cli/suggest.h"
#include "support/fs.h"
#include "support/path_text.h"
#include "support/terminal_escape.h"

namespace daon::cli {

namespace {

constexpr const char* kFoldersUsage =
    "usage: daongyeol-cli folders [list] [--json]\n"
    "       daongyeol-cli folders add PATH... [--no-recursive] [--disabled]\n"
    "       daongyeol-cli folders remove PATH...\n"
    "       daongyeol-cli folders enable PATH...\n"
    "       daongyeol-cli folders disable PATH...\n"
    "\n"
    "Shows and changes the saved folders, which the app and 'daongyeol-cli watch' watch. Changes\n"
    "are saved as the app saves them (the file replaced at once; a running app or watcher takes\n"
    "them up). 'list' prints one line per folder: enabled or disabled, recursive or top-only,\n"
    "the path.\n"
    "\n"
    "  --no-recursive   add the folders without their subfolders (default: the defaultRecursive\n"
    "                   setting)\n"
    "  --disabled       add the folders switched off\n"
    "  --json           list the folders as the settings' watchFolders array\n"
    "  -h, --help       show this text\n"
    "\n"
    "exit status: 0 when done, 1 when a PATH is not a folder (add) or not saved, or the settings\n"
    "could not be saved (nothing is changed then), 2 on a usage error\n";

// The pointer refers into the watch_folders vector, so it must not be used after a folder is added
// or erased. Null means no saved path matches by same_path.
state::WatchFolder* saved_folder(state::AppSettings& settings, std::string_view path) {
  for (auto& folder : settings.watch_folders) {
    if (same_path(folder.path, path)) return &folder;
  }
  return nullptr;
}

// Skips the first operand, which is the action word, so the list must not be empty; run_folders
// makes sure of that by asking for at least two. One bad path fails the whole list.
Result<std::vector<std::string>> absolute_folders(const std::vector<std::string>& operands) {
  std::vector<std::string> paths;
  for (auto it = operands.begin() + 1; it != operands.end(); ++it) {
    auto path = resolve_operand(*it);
    if (!path) return fail(path.error());
    // The paths end up in the settings' JSON, whose strings are UTF-8. The check holds for every
    // changing action, not just `add`.
    if (!is_valid_utf8(*path)) {
      return fail(fmt::format("cannot save {}: path contains invalid UTF-8 characters", *path));
    }
    paths.push_back(std::move(*path));
  }
  return paths;
}

Status add_folders(state::AppSettings& settings, const std::vector<std::string>& paths,
                   bool recursive, bool enabled) {
  for (const auto& path : paths) {
    // Links are followed, so a link to a folder is accepted, and it is saved under the link's own
    // path.
    auto info = fs::stat_path(path, fs::Links::follow);
    if (!info) return fail(fmt::format("cannot add {}: {}", path, info.error().text()));
    if (info->type != fs::FileType::directory) {
      return fail(fmt::format("cannot add {}: not a folder", path));
    }
    // A folder already saved keeps its recursive and enabled values, so `add --disabled` does not
    // switch it off. As each new folder joins the record at once, a path given twice in one
    // command is added once.
    if (saved_folder(settings, path) != nullptr) continue;
    settings.watch_folders.push_back(state::WatchFolder{path, recursive, enabled});
  }
  return {};
}

Status remove_folders(state::AppSettings& settings, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // Looked up anew for each path, so naming the same folder twice fails on the second, already
    // erased by the first.
    if (saved_folder(settings, path) == nullptr) return fail("not a saved folder: " + path);
    std::erase_if(settings.watch_folders,
                  [&](const state::WatchFolder& folder) { return same_path(folder.path, path); });
  }
  return {};
}

Status switch_folders(state::AppSettings& settings, const std::vector<std::string>& paths,
                      bool enabled) {
  for (const auto& path : paths) {
    // Unlike removal, naming a folder twice is harmless here, since the second pass sets the same
    // value again.
    state::WatchFolder* folder = saved_folder(settings, path);
    if (folder == nullptr) return fail("not a saved folder: " + path);
    folder->enabled = enabled;
  }
  return {};
}

void print_folders(const state::AppSettings& settings, bool json) {
  if (json) {
    // Takes the array out of the full settings JSON, so its fields have the same names and form as
    // there.
    print_json(stdout, state::to_json(settings)["watchFolders"]);
    return;
  }
  for (const auto& folder : settings.watch_folders) {
    // The widths fit the longest words, "disabled" with 8 letters and "recursive" with 9, so the
    // paths line up.
    print_line(stdout, fmt::format("{:<8} {:<9} {}", folder.enabled ? "enabled" : "disabled",
                                   folder.recursive ? "recursive" : "top-only",
                                   escape_for_terminal(folder.path)));
  }
}

}  // namespace

int run_folders(const Arguments& args) {
  auto parsed = parse_options(args, {"--help", "--json", "--no-recursive", "--disabled"}, {});
  if (parsed && parsed->has("--help")) {
    std::fputs(kFoldersUsage, stdout);
    return 0;
  }
  if (!parsed) return usage_error("folders", parsed.error());
  const auto& operands = parsed->operands;
  const std::string action = operands.empty() ? "list" : operands.front();
  const bool changes =
      action == "add" || action == "remove" || action == "enable" || action == "disable";
  if (!changes && action != "list") {
    return usage_error("folders",
                       "unknown action '" + escape_for_terminal(action) + "'" +
                           did_you_mean(action, {"list", "add", "remove", "enable", "disable"}));
  }
  if (action == "list" && operands.size() > 1) return usage_error("folders", "list takes no PATH");
  // The operands include the action word, so fewer than two means no PATH was given.
  if (changes && operands.size() < 2) return usage_error("folders", action + " needs a PATH");
  // Refused instead of ignored, so that `enable --no-recursive` does not seem to have changed a
  // folder's depth.
  if (action != "add" && (parsed->has("--no-recursive") || parsed->has("--disabled"))) {
    return usage_error("folders", "--no-recursive and --disabled go with add");
  }

  NullEventSink events;
  auto session = TableSession::open(events);
  if (!session) {
    print_error("failed to build the application configuration: " + session.error());
    return 101;
  }
  if (action == "list") {
    auto settings = load_settings(**session);
    if (!settings) {
      print_error(settings.error());
      return 1;
    }
    print_folders(*settings, parsed->has("--json"));
    return 0;
  }
  // Resolved before the change begins, so a path that cannot be resolved or saved ends the command
  // with the settings untouched.
  auto paths = absolute_folders(operands);
  if (!paths) {
    print_error(paths.error());
    return 1;
  }
  auto saved = change_settings(**session, [&](state::AppSettings& settings) -> Status {
    if (action == "add") {
      // Both must allow subfolders: with defaultRecursive false a folder is added top-only even
      // without --no-recursive. The default is read from the record being edited, so the choice is
      // made inside the edit.
      return add_folders(settings, *paths,
                         settings.default_recursive && !parsed->has("--no-recursive"),
                         !parsed->has("--disabled"));
    }
    if (action == "remove") return remove_folders(settings, *paths);
    // Only `enable` and `disable` get this far, so anything but "enable" means switching off.
    return switch_folders(settings, *paths, action == "enable");
  });
  if (!saved) {
    print_error(saved.error());
    return 1;
  }
  return 0;
}

}  // namespace daon::cli
