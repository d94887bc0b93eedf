/*
 * Finds names that are not in NFC by polling: add_tree lists a tree once, and poll compares stored
 * stamps with fresh ones and lists again only where they differ. Both hand new folders to
 * list_new, which works through a to-do list that list_one extends. `registrations_` keeps what
 * was asked for, while `folders_` holds what could be listed, so a registered folder that vanished
 * can come back. Nothing is locked here, so calls must not overlap.
 */
#include "watcher/folder_poll.h"

#include "engine/plan/names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::watcher {

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder's stamp, or nothing when it is gone, no folder, or cannot be examined.
template <class Stamp>
std::optional<Stamp> stamp_of(const std::string& path, bool follow) {
  auto info = fs::stat_path(path, follow ? fs::Links::follow : fs::Links::no_follow);
  if (!info || info->type != fs::FileType::directory) return std::nullopt;
  Stamp stamp;
  stamp.device = info->device;
  stamp.inode = info->inode;
  // Where no modification time is given, the zero default stays on both sides of the comparison
  // and the change time decides alone.
  if (info->modified) stamp.modified = *info->modified;
  stamp.changed = info->changed;
  return stamp;
}

bool is_subfolder(const std::string& path, const fs::DirEntry& entry) {
  if (entry.type) return *entry.type == fs::FileType::directory;
  auto info = fs::stat_path(path, fs::Links::no_follow);
  return info && info->type == fs::FileType::directory;
}

}  // namespace

void FolderPoll::add_tree(const std::string& folder, bool recursive, PollFindings& found,
                          const engine::StopSignal* stop) {
  registrations_.emplace(folder, recursive);
  if (folders_.contains(folder)) return;
  list_new({{folder, Folder{{}, recursive, true}}}, found, stop);
}

void FolderPoll::list_new(std::vector<std::pair<std::string, Folder>> todo, PollFindings& found,
                          const engine::StopSignal* stop) {
  while (!todo.empty()) {
    if (stop != nullptr && stop->requested()) return;
    auto [path, folder] = std::move(todo.back());
    todo.pop_back();
    // A folder can be queued twice, for instance as a returning registration and as a new
    // subfolder of its parent.
    if (folders_.contains(path)) continue;
    // Stamped before the listing: a change made while it is read shows at the next poll.
    auto stamp = stamp_of<Stamp>(path, folder.registered);
    if (!stamp) continue;
    folder.stamp = *stamp;
    // Recorded only once it is listed, so a registered folder that could not be read is tried
    // again at the next poll.
    if (list_one(path, folder, found, todo)) folders_.emplace(std::move(path), folder);
  }
}

bool FolderPoll::list_one(const std::string& path, const Folder& folder, PollFindings& found,
                          std::vector<std::pair<std::string, Folder>>& todo) {
  auto entries = fs::list_directory(path);
  if (!entries) {
    if (!entries.error().error.not_found()) {
      found.unreadable.push_back({path, entries.error().error.text()});
    }
    return false;
  }
  for (const auto& entry : *entries) {
    std::string child = join_path(path, entry.name);
    // Checked before the filter below, so decomposed names are found among plain files, ignored
    // names and the entries of non-recursive folders. Names that are not valid UTF-8 are passed
    // over.
    if (is_valid_utf8(entry.name) && !engine::is_nfc(entry.name)) found.names.push_back(child);
    if (!folder.recursive || engine::is_temporary_or_ignored_name(entry.name)) continue;
    // The map is asked first, as is_subfolder may cost a stat.
    if (!folders_.contains(child) && is_subfolder(child, entry)) {
      todo.emplace_back(std::move(child), Folder{{}, true, false});
    }
  }
  return true;
}

void FolderPoll::poll(PollFindings& found, const engine::StopSignal* stop) {
  // A registered folder that was gone is taken up again once it is back.
  std::vector<std::pair<std::string, Folder>> todo;
  for (const auto& [path, recursive] : registrations_) {
    if (!folders_.contains(path)) todo.emplace_back(path, Folder{{}, recursive, true});
  }
  // Parents come before what is in them, so a folder gone takes its subtree along first.
  std::vector<std::string> paths;
  paths.reserve(folders_.size());
  // The paths are copied because forget_tree erases from `folders_` during the loop below, which
  // could invalidate an iterator held over it.
  for (const auto& [path, folder] : folders_) paths.push_back(path);
  for (const auto& path : paths) {
    if (stop != nullptr && stop->requested()) return;
    auto known = folders_.find(path);
    // Already erased in this loop, along with a folder above it.
    if (known == folders_.end()) continue;
    Folder& folder = known->second;
    auto stamp = stamp_of<Stamp>(path, folder.registered);
    if (!stamp || stamp->device != folder.stamp.device || stamp->inode != folder.stamp.inode) {
      // Gone, or another folder in its place: the new one is listed as new.
      const Folder was = folder;
      // `folder` refers into the map and dangles after this call, hence the copy above.
      forget_tree(path);
      // Without a stamp nothing is queued here; a registered folder is queued by the next poll,
      // from `registrations_`.
      if (stamp) todo.emplace_back(path, Folder{{}, was.recursive, was.registered});
      continue;
    }
    if (same_time(stamp->modified, folder.stamp.modified) &&
        same_time(stamp->changed, folder.stamp.changed)) {
      continue;
    }
    folder.stamp = *stamp;
    if (!list_one(path, folder, found, todo)) forget_tree(path);
  }
  // Run last, so folders that join in this poll are not stamped a second time by the loop above.
  list_new(std::move(todo), found, stop);
}

// `path` must not be the map's own key, as it is read again after the erase. The folder goes
// separately from its subtree because others can sort between them: "/a/b-x" comes after "/a/b"
// and before "/a/b/".
void FolderPoll::forget_tree(const std::string& path) {
  folders_.erase(path);
  // The slash keeps siblings out: for "/a/b" the range starts at "/a/b/", so "/a/b/c" goes and
  // "/a/bc" stays.
  const std::string below = path.ends_with('/') ? path : path + "/";
  auto first = folders_.lower_bound(below);
  auto last = first;
  while (last != folders_.end() && last->first.starts_with(below)) ++last;
  folders_.erase(first, last);
}

}  // namespace daon::watcher
