#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/stop_signal.h"

namespace daon::watcher {

// What a look at polled folders found: the decomposed names in the folders it listed, and the
// folders it could not read (with the error).
struct PollFindings {
  struct Unreadable {
    std::string folder;
    std::string error;
  };
  std::vector<std::string> names;
  std::vector<Unreadable> unreadable;
};

// Folders looked at by polling instead of events (network and FUSE shares, folders beyond the
// inotify watch limit). A folder's modification time moves whenever an entry is added, removed
// or renamed in it, so a poll stats every folder and lists only those whose identity,
// modification or change time moved since the last look: their decomposed names are found, their
// new subfolders join (listed at once) and folders that are gone leave with everything below.
class FolderPoll {
 public:
  // Adds `folder` (reached as the user named it, links followed) and, with `recursive`, every
  // folder below it (links never followed), listing each once. A registered folder that is gone
  // is looked for again at every poll. A stop ends the listing between two folders.
  void add_tree(const std::string& folder, bool recursive, PollFindings& found,
                const engine::StopSignal* stop);

  // One look at every folder.
  void poll(PollFindings& found, const engine::StopSignal* stop);

  size_t folder_count() const { return folders_.size(); }
  bool empty() const { return registrations_.empty(); }

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
  };
  struct Folder {
    Stamp stamp;
    bool recursive = false;
    bool registered = false;  // added by add_tree itself: links followed
  };
  // Lists the folders of `todo` and all their new subfolders, recording each one's stamp.
  void list_new(std::vector<std::pair<std::string, Folder>> todo, PollFindings& found,
                const engine::StopSignal* stop);
  // Lists one folder whose stamp is `folder.stamp`: its decomposed names go to `found`, its
  // subfolders not polled yet to `todo`. False when it could not be listed.
  bool list_one(const std::string& path, const Folder& folder, PollFindings& found,
                std::vector<std::pair<std::string, Folder>>& todo);
  void forget_tree(const std::string& path);

  std::map<std::string, bool> registrations_;  // path → recursive
  std::map<std::string, Folder> folders_;
};

}  // namespace daon::watcher
