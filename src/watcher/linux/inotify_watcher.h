#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/fs.h"
#include "watcher/fs_events.h"

struct inotify_event;

namespace daon::watcher {

FsEventKind classify_inotify_mask(uint32_t mask);

// The inotify event source. inotify watches single folders, so a recursive registration is kept
// by the watcher itself: every folder below is watched, new folders as they appear (listed right
// after they are watched, so entries made in between are reported as creations), moved folders
// are followed, and a lost event or an unknown descriptor asks the loop for a rescan.
class InotifyWatcher final : public FileSystemWatcher {
 public:
  static Result<std::unique_ptr<InotifyWatcher>> create(WatcherCallback callback);
  ~InotifyWatcher() override;

  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  using FileSystemWatcher::watch;
  Status watch(const std::string& folder, bool recursive, const engine::StopSignal* stop) override;

  // How many folders hold a watch now.
  size_t watched_folder_count() const;

 private:
  struct Root {
    std::string path;
    bool recursive = false;
  };
  // What one watch descriptor stands for, seen from one registration.
  struct Owner {
    size_t root = 0;
    std::string path;
  };
  // A folder that left its parent; settled by the next event (its arrival) or the batch's end.
  struct PendingMove {
    uint32_t cookie = 0;
    std::vector<Owner> folders;
  };
  using Reports = std::vector<WatcherReport>;

  InotifyWatcher(WatcherCallback callback, fs::UniqueFd inotify_fd, fs::UniqueFd wake_fd);

  void read_events();
  void deliver(Reports reports);

  // The members below run with `mutex_` held.
  void handle_event(const inotify_event& event, Reports& out, bool& rescan_requested);
  fs::SysResult<int> add_watch(const std::string& folder, bool follow_links);
  void attach(int descriptor, size_t root, const std::string& path);
  void forget(int descriptor);
  void watch_folders(size_t root, std::vector<std::string> folders, bool report_contents,
                     Reports& out, const engine::StopSignal* stop = nullptr);
  std::vector<std::string> list_folder(const std::string& folder, bool report_contents,
                                       Reports& out);
  void note_watch_failure(const std::string& folder, const fs::SysError& error, Reports& out);
  void detach_subtree(size_t root, const std::string& path);
  void rename_subtree(size_t root, const std::string& from, const std::string& to);
  void settle_move_in(uint32_t cookie, const std::vector<Owner>& owners, const std::string& name,
                      Reports& out);
  void settle_move_out();

  WatcherCallback callback_;
  fs::UniqueFd inotify_fd_;
  fs::UniqueFd wake_fd_;

  mutable std::mutex mutex_;
  std::vector<Root> roots_;
  std::unordered_map<int, std::vector<Owner>> owners_;
  std::vector<std::map<std::string, int>> descriptors_;  // per root: path_key → descriptor
  std::unordered_set<int> retired_;  // removed by us; their last events are still on the way
  std::optional<PendingMove> pending_move_;
  bool limit_reported_ = false;

  std::thread reader_;
};

}  // namespace daon::watcher
