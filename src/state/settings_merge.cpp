/*
 * Performs a three-way merge: scalar fields are compared as JSON and folders as records looked up
 * by path key, then both halves are joined in one result. Nothing is locked, loaded or normalised
 * here, so `current` stays accurate only if the caller keeps other writers out until the result is
 * saved.
 */
#include "state/settings_merge.h"

#include <string>
#include <unordered_map>

#include "support/path_text.h"

namespace daon::state {

namespace {

using FolderIndex = std::unordered_map<std::string, const WatchFolder*>;

// The index points into `folders`, which must outlive it unchanged; for duplicate keys emplace
// keeps the first.
FolderIndex index_by_path(const std::vector<WatchFolder>& folders) {
  FolderIndex index;
  for (const auto& folder : folders) index.emplace(path_key(folder.path), &folder);
  return index;
}

const WatchFolder* find(const FolderIndex& index, const std::string& key) {
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

// With base {A, B}, changed {B, C} and current {A, B altered, D}, the result is B as altered, C,
// D.
std::vector<WatchFolder> merge_folders(const std::vector<WatchFolder>& base,
                                       const std::vector<WatchFolder>& changed,
                                       const std::vector<WatchFolder>& current) {
  const FolderIndex in_base = index_by_path(base);
  const FolderIndex in_changed = index_by_path(changed);
  const FolderIndex in_current = index_by_path(current);
  std::vector<WatchFolder> merged;
  for (const auto& folder : changed) {
    const std::string key = path_key(folder.path);
    const WatchFolder* before = find(in_base, key);
    if (before == nullptr || !(*before == folder)) {
      merged.push_back(folder);  // added or altered by the change
    } else if (const WatchFolder* now = find(in_current, key)) {
      merged.push_back(*now);  // left alone by the change: as it is now
    }
  }
  // A key found in base but not in changed was removed by the change, so it is not brought back.
  for (const auto& folder : current) {
    const std::string key = path_key(folder.path);
    if (find(in_base, key) == nullptr && find(in_changed, key) == nullptr) merged.push_back(folder);
  }
  return merged;
}

}  // namespace

AppSettings merge_settings(const AppSettings& base, const AppSettings& changed,
                           const AppSettings& current) {
  // The switches and values, field by field through their JSON form; the folders on the records
  // themselves, whose paths are bytes.
  const Json before = to_json(base);
  const Json after = to_json(changed);
  Json merged = to_json(current);
  for (const auto& [key, value] : after.items()) {
    // When both sides altered a field, the change wins.
    if (before.value(key, Json()) != value) merged[key] = value;
  }
  AppSettings result = settings_from_json(merged).value_or(changed);
  // Replaces the folders that came through JSON, where a path that is not UTF-8 has only its
  // display form.
  result.watch_folders = merge_folders(base.watch_folders, changed.watch_folders,
                                       current.watch_folders);
  return result;
}

}  // namespace daon::state
