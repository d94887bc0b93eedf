#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fs.h"
#include "watcher/folder_crawl.h"
#include "watcher/folder_moves.h"
#include "watcher/fs_events.h"
#include "watcher/linux/descriptor_table.h"

struct inotify_event;

namespace daon::watcher {

FsEventKind classify_inotify_mask(uint32_t mask);

// The inotify event source: a thread reads the inotify descriptor and turns its events into the
// watcher's reports. inotify watches single folders, so a recursive registration is kept by the
// watcher itself: every folder below is watched (crawled as folder_crawl.h says), new folders as
// they appear, moved folders are followed (their two events paired by cookie), and a lost event
// or an unknown descriptor asks the loop for a rescan. A registered folder that is removed, moved
// away or unmounted is looked for every few seconds and watched again once it is back; a folder
// the watch limit leaves unwatched is handed to the loop to poll.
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
    // The folder watched now; `lost` once it was removed, moved away or unmounted, until a
    // folder is found at its path again.
    dev_t device = 0;
    ino_t inode = 0;
    bool lost = false;
    bool refused = false;  // could not be watched (its failure was reported): not looked for
    // The mount points below it when last looked (with subfolders only), sorted.
    std::vector<std::string> mounts;
  };
  // A folder that left its parent; settled by the next event (its arrival) or the batch's end.
  struct PendingMove {
    uint32_t cookie = 0;
    std::vector<WatchedFolder> folders;
  };

  InotifyWatcher(WatcherCallback callback, fs::UniqueFd inotify_fd, fs::UniqueFd wake_fd,
                 fs::UniqueFd mount_table);

  void read_events();
  void deliver(WatcherReports reports);

  // The members below run with `mutex_` held.
  void handle_event(const inotify_event& event, WatcherReports& out, bool& rescan_requested);
  fs::SysResult<int> add_watch(const std::string& folder, bool follow_links);
  void watch_folders(size_t root, std::vector<std::string> folders, bool report_contents,
                     WatcherReports& out, const engine::StopSignal* stop = nullptr);
  void note_watch_failure(size_t root, const std::string& folder, const fs::SysError& error,
                          WatcherReports& out);
  void detach_subtree(size_t root, const std::string& path);
  // Watches `root`'s folder (again): its identity is noted and its tree crawled.
  fs::SysResult<void> register_root(size_t root, WatcherReports& out,
                                    const engine::StopSignal* stop);
  // Takes up again, with a rescan of it, every registered folder that reappeared or was replaced
  // (another folder made or mounted at its path) since the last look.
  void check_roots(WatcherReports& out);
  // Takes up the folders below the registered ones that something was mounted on or unmounted
  // from since the last look: watched again, a share also polled, a local file system scanned.
  void check_mounts(WatcherReports& out);
  // Notes the mount points below `root` and which of them are shares.
  void note_mounts(Root& root);
  void settle_move_in(uint32_t cookie, const std::vector<WatchedFolder>& owners,
                      const std::string& name, WatcherReports& out);
  void settle_move_out();

  WatcherCallback callback_;
  fs::UniqueFd inotify_fd_;
  fs::UniqueFd wake_fd_;
  fs::UniqueFd mount_table_;  // -1 when it cannot be followed: mounts are then noticed at restart

  mutable std::mutex mutex_;
  std::vector<Root> roots_;
  DescriptorTable descriptors_;
  std::optional<PendingMove> pending_move_;
  bool limit_reported_ = false;
  // Mount points of shares below the registered folders (share_kind.h), by path key: polled as
  // well as watched.
  std::map<std::string, std::string> share_mounts_;
  engine::StopSignal closing_;  // ends a crawl of the reader when the watcher is destroyed

  std::thread reader_;
};

}  // namespace daon::watcher
