/*
 * Walks folder trees with an explicit stack in place of recursion. crawl_folders takes a folder
 * off the list, lets the caller's `watch_one` watch it, and only then calls list_subfolders, whose
 * results go back on the list. Reports gather in the caller's `out`; nothing is delivered from
 * here.
 */
#include "watcher/folder_crawl.h"

#include "engine/plan/names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::watcher {

namespace {

// Without following links; the listing's own type saves a call where the file system gives it.
bool is_folder(const std::string& path, const fs::DirEntry& entry) {
  if (entry.type) return *entry.type == fs::FileType::directory;
  auto info = fs::stat_path(path, fs::Links::no_follow);
  return info && info->type == fs::FileType::directory;
}

}  // namespace

std::vector<std::string> list_subfolders(const std::string& folder, bool report_contents,
                                         WatcherReports& out) {
  std::vector<std::string> subfolders;
  auto entries = fs::list_directory(folder);
  if (!entries) {
    // A folder can vanish between being found and being listed, which is an ordinary race and no
    // error.
    if (!entries.error().error.not_found()) {
      out.push_back(WatcherError{"failed to read " + display_path(folder) + ": " +
                                 entries.error().error.text()});
    }
    return subfolders;
  }
  FsEvent created{FsEventKind::creation, {}};
  for (const auto& entry : *entries) {
    std::string child = join_path(folder, entry.name);
    if (is_folder(child, entry) && !engine::is_temporary_or_ignored_name(entry.name)) {
      subfolders.push_back(child);
    }
    // Moved only after the subfolder list has taken its copy. Plain files and ignored names are
    // reported too, as the filter above decides only what is watched.
    if (report_contents) created.paths.push_back(std::move(child));
  }
  // One event carries all the entries; an empty folder gives no event.
  if (!created.paths.empty()) out.push_back(std::move(created));
  return subfolders;
}

void crawl_folders(std::vector<std::string> folders, bool report_contents, WatcherReports& out,
                   const engine::StopSignal* stop,
                   const std::function<bool(const std::string& folder)>& watch_one) {
  while (!folders.empty()) {
    if (stop != nullptr && stop->requested()) return;
    std::string folder = std::move(folders.back());
    folders.pop_back();
    if (!watch_one(folder)) continue;
    for (auto& subfolder : list_subfolders(folder, report_contents, out)) {
      folders.push_back(std::move(subfolder));
    }
  }
}

}  // namespace daon::watcher
