#include "watcher/rename_work.h"

#include <cstdio>

#include "engine/rename.h"
#include "state/activity_log.h"
#include "support/terminal_escape.h"

namespace daon::watcher {

Result<std::vector<engine::RenameResult>> EngineRenameWork::normalize_path(
    const std::string& path, const engine::NormalizeOptions& options) {
  return engine::normalize_path(path, options);
}

Result<std::vector<engine::RenameResult>> EngineRenameWork::normalize_directory(
    const std::string& folder, const engine::NormalizeOptions& options) {
  return engine::normalize_directory(folder, options);
}

Result<std::vector<engine::RenameResult>> EngineRenameWork::sweep_directory(
    const std::string& folder, const engine::NormalizeOptions& options,
    const std::function<void(const engine::SkippedEntry&)>& unreadable) {
  engine::SkipListener listener{.keep_going = true,
                                .skipped = [&](const engine::SkippedEntry& skipped) {
                                  if (skipped.why == engine::SkippedEntry::Why::unreadable_folder) {
                                    unreadable(skipped);
                                  }
                                }};
  return engine::normalize_directory(folder, options, listener);
}

Status EngineRenameWork::append_log(const std::string& log_path,
                                    const std::vector<engine::RenameResult>& results) {
  return state::append_rename_results(log_path, results);
}

void print_to_stderr(const std::string& line) {
  std::string text = escape_for_terminal(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace daon::watcher
