#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "watcher/folder_moves.h"

namespace daon::watcher {

// Which folders each inotify watch descriptor stands for, and back. One folder can be watched
// for several registrations (overlapping saved folders) under one descriptor, each registration
// keeping its own spelling of the path.
class DescriptorTable {
 public:
  // Makes room for the next registration; registrations are numbered from 0.
  void add_root();

  // Records that `descriptor` watches `path` for registration `root` (a descriptor the kernel
  // reused for a folder it moved keeps one path per registration).
  void attach(int descriptor, size_t root, const std::string& path);

  // The folders `descriptor` stands for; null when it is not known.
  const std::vector<WatchedFolder>* folders_of(int descriptor) const;

  // Forgets a descriptor the kernel has ended (IN_IGNORED), whether in use or retired.
  void drop(int descriptor);

  // Whether the descriptor's watch was removed here and its last events may still arrive.
  bool is_retired(int descriptor) const;

  // Detaches the folders of `root` at and below `path`. Answers the descriptors no registration
  // uses any more: the caller ends their watches, and they stay retired until dropped.
  std::vector<int> detach_subtree(size_t root, const std::string& path);

  // The folders of `root` at and below `from` are now below `to`.
  void rename_subtree(size_t root, const std::string& from, const std::string& to);

  // How many descriptors are in use.
  size_t size() const { return folders_.size(); }

 private:
  std::unordered_map<int, std::vector<WatchedFolder>> folders_;
  std::vector<std::map<std::string, int>> descriptors_;  // per root: path_key → descriptor
  std::unordered_set<int> retired_;
};

}  // namespace daon::watcher
