/*
 * Keeps two maps in step: from a descriptor to the folders it stands for and, per registration,
 * from a path key to its descriptor. attach fills both, detach_subtree and drop take entries out
 * of both, and rename_subtree rewrites paths under unchanged descriptors. The per-registration map
 * is sorted, so keys sharing a prefix are neighbours and a subtree is one run. add_root must come
 * before a registration number is used, as the number indexes `descriptors_` unchecked.
 */
#include "watcher/linux/descriptor_table.h"

#include <algorithm>

#include "support/path_text.h"

namespace daon::watcher {

namespace {

bool is_within(const std::string& key, const std::string& base_key) {
  return key.compare(0, base_key.size(), base_key) == 0;
}

}  // namespace

void DescriptorTable::add_root() { descriptors_.emplace_back(); }

void DescriptorTable::attach(int descriptor, size_t root, const std::string& path) {
  auto& folders = folders_[descriptor];
  auto same_root = std::find_if(folders.begin(), folders.end(),
                                [&](const WatchedFolder& folder) { return folder.root == root; });
  if (same_root == folders.end()) {
    folders.push_back(WatchedFolder{root, path});
  } else if (same_root->path != path) {
    auto& table = descriptors_[root];
    auto old = table.find(path_key(same_root->path));
    // The old key goes only if it still leads to this descriptor; another one may have taken the
    // path since.
    if (old != table.end() && old->second == descriptor) table.erase(old);
    same_root->path = path;
  }
  descriptors_[root][path_key(path)] = descriptor;
  // A number in use again must not count as retired.
  retired_.erase(descriptor);
}

const std::vector<WatchedFolder>* DescriptorTable::folders_of(int descriptor) const {
  auto found = folders_.find(descriptor);
  return found == folders_.end() ? nullptr : &found->second;
}

void DescriptorTable::drop(int descriptor) {
  retired_.erase(descriptor);
  auto found = folders_.find(descriptor);
  if (found == folders_.end()) return;
  for (const auto& folder : found->second) {
    auto& table = descriptors_[folder.root];
    auto entry = table.find(path_key(folder.path));
    // The path may belong to a newer descriptor by now, whose entry has to stay.
    if (entry != table.end() && entry->second == descriptor) table.erase(entry);
  }
  folders_.erase(found);
}

bool DescriptorTable::is_retired(int descriptor) const { return retired_.contains(descriptor); }

std::vector<int> DescriptorTable::detach_subtree(size_t root, const std::string& path) {
  std::vector<int> unused;
  auto& table = descriptors_[root];
  const std::string base = path_key(path);
  for (auto entry = table.lower_bound(base);
       entry != table.end() && is_within(entry->first, base);) {
    const int descriptor = entry->second;
    entry = table.erase(entry);
    auto found = folders_.find(descriptor);
    if (found == folders_.end()) continue;
    auto& folders = found->second;
    // Other registrations sharing the descriptor keep their folders, and then the watch stays too.
    std::erase_if(folders, [&](const WatchedFolder& folder) { return folder.root == root; });
    if (folders.empty()) {
      folders_.erase(found);
      // Events queued before the watch ends still arrive; being retired tells them from events of
      // an unknown folder.
      retired_.insert(descriptor);
      unused.push_back(descriptor);
    }
  }
  return unused;
}

void DescriptorTable::rename_subtree(size_t root, const std::string& from, const std::string& to) {
  auto& table = descriptors_[root];
  const std::string base = path_key(from);
  // All old keys are erased before new ones are written, so the walk cannot meet its own
  // insertions.
  std::vector<int> moved;
  for (auto entry = table.lower_bound(base);
       entry != table.end() && is_within(entry->first, base);) {
    moved.push_back(entry->second);
    entry = table.erase(entry);
  }
  for (const int descriptor : moved) {
    auto found = folders_.find(descriptor);
    if (found == folders_.end()) continue;
    for (auto& folder : found->second) {
      if (folder.root != root || folder.path.compare(0, from.size(), from) != 0) continue;
      // From "/w/a" to "/w/b", the path "/w/a/x" keeps its tail "/x" and becomes "/w/b/x".
      folder.path = to + folder.path.substr(from.size());
      table[path_key(folder.path)] = descriptor;
    }
  }
}

}  // namespace daon::watcher
