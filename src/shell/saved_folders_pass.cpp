#include "shell/saved_folders_pass.h"

#include "engine/plan/scan.h"
#include "engine/run/progress.h"
#include "shell/progress_events.h"
#include "state/activity_log.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/fs.h"

namespace daon::shell {

namespace {

bool is_existing_folder(const std::string& path) {
  auto info = fs::stat_path(path, fs::Links::follow);
  return info && info->type == fs::FileType::directory;
}

}  // namespace

Result<std::vector<engine::RenameResult>> run_saved_folders_pass(EventSink& events) {
  auto settings_path = state::settings_file_path();
  if (!settings_path) return fail(settings_path.error());
  auto settings = state::load_settings_from_file(*settings_path);
  if (!settings) return fail(settings.error());

  std::vector<engine::RenameResult> results;
  bool processed_any = false;
  for (const auto& folder : settings->watch_folders) {
    if (!folder.enabled || !is_existing_folder(folder.path)) continue;
    auto targets = engine::scan_directory(folder.path, folder.recursive);
    if (!targets) return fail(targets.error());
    engine::NormalizeOptions options;
    options.stabilization_wait_ms = settings->stabilization_wait_ms;
    options.recursive = folder.recursive;
    auto folder_results = engine::run_targets_with_progress(
        *targets, options, progress_events(events, kScopeSavedFolders));
    results.insert(results.end(), std::make_move_iterator(folder_results.begin()),
                   std::make_move_iterator(folder_results.end()));
    processed_any = true;
  }
  if (!processed_any) {
    engine::NormalizeProgress nothing_done;
    nothing_done.phase = "completed";
    emit_normalize_progress(events, kScopeSavedFolders, nothing_done);
  }

  auto log_path = state::log_file_path();
  if (!log_path) return fail(log_path.error());
  if (auto appended = state::append_rename_results(*log_path, results); !appended) {
    return fail(appended.error());
  }
  events.emit(kManualResultsEvent, engine::to_json(results));
  return results;
}

}  // namespace daon::shell
