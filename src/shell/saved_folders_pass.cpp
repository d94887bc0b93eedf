/*
 * Loads the settings, then scans and renames one enabled folder at a time, and logs and sends the
 * collected results last. During a scan the listener sorts what was skipped: folders left alone
 * whole go to a collection kept for the entire pass, unreadable subfolders to a list kept for one
 * folder. Trouble with the settings or the log ends the pass with an error, while a folder that
 * cannot be scanned only adds a failed result.
 */
#include "shell/saved_folders_pass.h"

#include <cstdio>

#include "engine/plan/scan.h"
#include "engine/run/progress.h"
#include "shell/progress_events.h"
#include "shell/skipped_folders.h"
#include "state/activity_log.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/fs.h"
#include "support/path_text.h"
#include "support/terminal_escape.h"

namespace daon::shell {

namespace {

// Links are followed, so a link to a folder counts as one; a path whose stat fails counts as no
// folder, and the pass skips it without a result.
bool is_existing_folder(const std::string& path) {
  auto info = fs::stat_path(path, fs::Links::follow);
  return info && info->type == fs::FileType::directory;
}

// A folder the pass cannot read (another user's, a NAS share's #recycle) is a failed result of
// its own, as `-k` reports it; the pass goes on past it.
engine::RenameResult unreadable_folder(const std::string& path, std::string reason) {
  // Nothing was renamed, so the same name stands as original and final, and there is no final
  // path.
  const std::string name(file_name(path));
  return {.status = engine::RenameStatus::failed,
          .kind = engine::EntryKind::directory,
          .original_path = path,
          .final_path = std::nullopt,
          .original_name = name,
          .final_name = name,
          .collision = false,
          .reason = std::move(reason)};
}

}  // namespace

void print_pass_note(const std::string& line) {
  std::fprintf(stderr, "%s\n", escape_for_terminal(line).c_str());
}

Result<std::vector<engine::RenameResult>> run_saved_folders_pass(const state::DataPaths& paths,
                                                                 EventSink& events,
                                                                 const PassNotes& tell) {
  auto settings_path = paths.settings_file();
  if (!settings_path) return fail(settings_path.error());
  auto settings = state::load_settings_from_file(*settings_path);
  if (!settings) return fail(settings.error());

  std::vector<engine::RenameResult> results;
  SkippedFolders skipped_folders;
  bool processed_any = false;
  for (const auto& folder : settings->watch_folders) {
    if (!folder.enabled || !is_existing_folder(folder.path)) continue;
    std::vector<engine::RenameResult> unreadable;
    engine::SkipListener listener{
        .keep_going = true, .skipped = [&](const engine::SkippedEntry& skipped) {
          // `add` must come first: it takes working trees and too-deep folders and answers true,
          // which leaves unreadable subfolders for the second branch. Any other reason is dropped.
          if (skipped_folders.add(folder.path, skipped)) {
            tell("skipped folder " + display_path(skipped.path) + ": " + skipped.reason);
          } else if (skipped.why == engine::SkippedEntry::Why::unreadable_folder) {
            unreadable.push_back(unreadable_folder(skipped.path, skipped.reason));
          }
        }};
    auto targets = engine::scan_directory(folder.path, folder.recursive, listener);
    if (!targets) {
      results.push_back(unreadable_folder(folder.path, targets.error()));
      continue;
    }
    engine::NormalizeOptions options;
    options.stabilization_wait_ms = settings->stabilization_wait_ms;
    options.recursive = folder.recursive;
    auto folder_results = engine::run_targets_with_progress(
        *targets, options, progress_events(events, kScopeSavedFolders));
    results.insert(results.end(), std::make_move_iterator(folder_results.begin()),
                   std::make_move_iterator(folder_results.end()));
    // Unreadable subfolders were found during the scan but follow the folder's renames in the
    // results.
    results.insert(results.end(), std::make_move_iterator(unreadable.begin()),
                   std::make_move_iterator(unreadable.end()));
    processed_any = true;
  }
  // Also reached when every scan failed, since only a successful scan sets the flag. No run has
  // reported progress then, so a bare "completed" event is sent in its place.
  if (!processed_any) {
    engine::NormalizeProgress nothing_done;
    nothing_done.phase = "completed";
    emit_normalize_progress(events, kScopeSavedFolders, nothing_done);
  }

  auto log_path = paths.log_file();
  if (!log_path) return fail(log_path.error());
  // The log is written before the two events below: if appending fails, neither is sent, though
  // the renames are already done.
  if (auto appended = state::append_rename_results(*log_path, results); !appended) {
    return fail(appended.error());
  }
  skipped_folders.send(events, kScopeSavedFolders);
  events.emit(kManualResultsEvent, engine::to_json(results));
  return results;
}

}  // namespace daon::shell
