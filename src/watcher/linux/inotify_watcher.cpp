/*
 * Turns inotify's events, which name only a watch descriptor and an entry, into reports with full
 * paths for a list of registered folders. `watch` registers a tree on the calling thread, while
 * one reader thread waits for events, mount changes and shutdown, and looks regularly for
 * registered folders that vanished or were replaced. Both threads change the registrations and the
 * descriptor table only under `mutex_`, gather reports in a local list and deliver it after
 * unlocking. A folder's move arrives as two events, so the first half is held in `pending_move_`
 * until the next event or the end of the batch settles it.
 */
#include "watcher/linux/inotify_watcher.h"

#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/plan/names.h"
#include "support/fs_notify.h"
#include "support/os_error.h"
#include "support/path_text.h"
#include "watcher/share_kind.h"

namespace daon::watcher {

namespace {

// Access events (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) are classified but not asked for: the loop
// ignores them, and every read anywhere in a watched tree would wake the reader.
// IN_MOVE_SELF tells when a registered folder is moved away.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// How often registered folders that are gone (or were replaced) are looked for.
constexpr std::chrono::seconds kRootCheckInterval{2};

constexpr std::string_view kWatchLimitFile = "/proc/sys/fs/inotify/max_user_watches";

// The kernel's file ends in a newline, which is trimmed so the number fits inside the parentheses:
// "8192\n" gives "= 8192)". If it cannot be read, the text says "unknown".
std::string watch_limit_text() {
  std::string limit = "unknown";
  if (auto text = fs::read_file(std::string(kWatchLimitFile))) {
    limit = *text;
    while (!limit.empty() && (limit.back() == '\n' || limit.back() == ' ')) limit.pop_back();
  }
  return "the inotify watch limit is reached (fs.inotify.max_user_watches = " + limit + ")";
}

std::string thread_error_text(const std::system_error& error) {
  return os_error_text(error.code().value());
}

// Leaves `folder` empty, which asks for a rescan of everything; `check_roots` narrows the request
// afterwards.
void request_rescan(WatcherReports& out, std::string reason) {
  // Built in place: g++ 12 warns wrongly about moving a temporary into the variant.
  auto& report = out.emplace_back(std::in_place_type<RescanRequest>);
  std::get<RescanRequest>(report).reason = std::move(reason);
}

}  // namespace

// The first match wins, so the order counts when several bits are set. Both halves of a move are
// changes, as the path may be gone or new. IN_MOVE_SELF matches no group and comes out as `other`.
FsEventKind classify_inotify_mask(uint32_t mask) {
  if (mask & IN_CREATE) return FsEventKind::creation;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return FsEventKind::removal;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM)) {
    return FsEventKind::change;
  }
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return FsEventKind::access;
  return FsEventKind::other;
}

Result<std::unique_ptr<FileSystemWatcher>> create_file_system_watcher(WatcherCallback callback) {
  auto watcher = InotifyWatcher::create(std::move(callback));
  if (!watcher) return fail(watcher.error());
  return std::unique_ptr<FileSystemWatcher>(std::move(*watcher));
}

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(WatcherCallback callback) {
  auto inotify_fd = fs::open_inotify();
  if (!inotify_fd) return fail(inotify_fd.error().text());
  auto wake_fd = fs::open_wake_event();
  if (!wake_fd) return fail(wake_fd.error().text());
  // The one descriptor that may fail to open without failing the creation: an empty one takes its
  // place.
  auto mount_table = fs::open_mount_table();
  std::unique_ptr<InotifyWatcher> watcher(
      new InotifyWatcher(std::move(callback), std::move(*inotify_fd), std::move(*wake_fd),
                         mount_table ? std::move(*mount_table) : fs::UniqueFd()));
  // The thread starts last, when all it reads is constructed. It keeps the plain pointer, which
  // stays valid when the unique_ptr is moved out to the caller. If the start throws, `reader_` is
  // not joinable and the destructor skips the join.
  try {
    watcher->reader_ = std::thread([source = watcher.get()] { source->read_events(); });
  } catch (const std::system_error& error) {
    return fail(thread_error_text(error));
  }
  return watcher;
}

InotifyWatcher::InotifyWatcher(WatcherCallback callback, fs::UniqueFd inotify_fd,
                               fs::UniqueFd wake_fd, fs::UniqueFd mount_table)
    : callback_(std::move(callback)),
      inotify_fd_(std::move(inotify_fd)),
      wake_fd_(std::move(wake_fd)),
      mount_table_(std::move(mount_table)) {}

// `closing_` is set first so that a crawl `check_roots` has under way stops between two folders;
// the wake event then ends the wait. The join means this must not run on the reader thread, so not
// from within the callback.
InotifyWatcher::~InotifyWatcher() {
  closing_.request();
  if (reader_.joinable()) {
    (void)fs::signal_wake_event(wake_fd_.get());
    reader_.join();
  }
  // Closing the inotify descriptor ends every watch.
}

Status InotifyWatcher::watch(const std::string& folder, bool recursive,
                             const engine::StopSignal* stop) {
  WatcherReports out;
  Status status;
  {
    std::lock_guard lock(mutex_);
    const size_t root = roots_.size();
    Root added;
    added.path = folder;
    added.recursive = recursive;
    roots_.push_back(std::move(added));
    descriptors_.add_root();
    // A registration that fails keeps its place in `roots_`, since its index is the number the
    // descriptor table uses.
    if (auto registered = register_root(root, out, stop); !registered) {
      // Not looked for again: the caller reports the failure.
      roots_[root].refused = true;
      if (registered.error().code == ENOSPC) {
        // The returned status already explains the limit, so `note_watch_failure` need not report
        // it again.
        limit_reported_ = true;
        out.push_back(FolderToPoll{folder, recursive, ""});
        status = fail(watch_limit_text() + "; it is polled instead");
      } else {
        status = fail(registered.error().text());
      }
    }
  }
  // These reports reach the callback on the thread that called `watch`, and also when the status
  // is a failure: that is how the folder to poll gets out.
  deliver(std::move(out));
  return status;
}

fs::SysResult<void> InotifyWatcher::register_root(size_t root, WatcherReports& out,
                                                  const engine::StopSignal* stop) {
  Root& registered = roots_[root];
  // Set before anything can fail, so that an early return leaves the folder to be looked for by
  // `check_roots`, unless it is marked refused.
  registered.lost = true;
  // The identity is read before the watch is added. If the folder is replaced in between, the old
  // identity is recorded, and the next `check_roots` sees the difference and registers it again.
  auto info = fs::stat_path(registered.path, fs::Links::follow);
  if (!info) return tl::unexpected(info.error());
  auto descriptor = add_watch(registered.path, true);
  if (!descriptor) return tl::unexpected(descriptor.error());
  registered.device = info->device;
  registered.inode = info->inode;
  registered.lost = false;
  descriptors_.attach(*descriptor, root, registered.path);
  if (registered.recursive) {
    // Must come before the crawl, which looks up each folder in `share_mounts_` to decide whether
    // it is polled too.
    note_mounts(registered);
    watch_folders(root, list_subfolders(registered.path, false, out), false, out, stop);
  }
  return {};
}

// Only adds to `share_mounts_`; entries of shares that were unmounted are erased by
// `check_mounts`.
void InotifyWatcher::note_mounts(Root& root) {
  root.mounts = mount_points_below(root.path);
  for (const auto& mount : root.mounts) {
    if (auto share = polled_file_system_of(mount)) share_mounts_[path_key(mount)] = *share;
  }
}

void InotifyWatcher::check_mounts(WatcherReports& out) {
  for (size_t root = 0; root < roots_.size(); ++root) {
    Root& registered = roots_[root];
    if (!registered.recursive || registered.refused || registered.lost) continue;
    std::vector<std::string> before = std::move(registered.mounts);
    note_mounts(registered);
    std::vector<std::string> changed;
    // Keeps the mount points found in just one of the lists, which must both be sorted: {/a/x,
    // /a/y} before and {/a/y, /a/z} now give /a/x (unmounted) and /a/z (mounted).
    std::set_symmetric_difference(before.begin(), before.end(), registered.mounts.begin(),
                                  registered.mounts.end(), std::back_inserter(changed));
    // A pass of its own, ahead of the crawls: a crawl from one changed mount point may reach
    // another below it and must not find a stale share there.
    for (const auto& mount : changed) {
      if (!polled_file_system_of(mount)) share_mounts_.erase(path_key(mount));
    }
    for (const auto& mount : changed) {
      // What was watched at the mount point stands for the covered (or uncovered) folder.
      detach_subtree(root, mount);
      watch_folders(root, {mount}, false, out);
      // A share's first poll lists what it holds; anything else is looked at as a new folder.
      if (!share_mounts_.contains(path_key(mount))) {
        out.emplace_back(FsEvent{FsEventKind::creation, {mount}});
      }
    }
  }
}

void InotifyWatcher::check_roots(WatcherReports& out) {
  for (size_t root = 0; root < roots_.size(); ++root) {
    Root& registered = roots_[root];
    if (registered.refused) continue;
    auto info = fs::stat_path(registered.path, fs::Links::follow);
    if (!info || info->type != fs::FileType::directory) continue;
    // Being at the same identity is not enough for a lost folder: one moved away and back has had
    // its watches removed and needs new ones.
    if (!registered.lost && info->device == registered.device && info->inode == registered.inode) {
      continue;
    }
    // Another folder at the path (made again, or mounted over it): the old watches go.
    detach_subtree(root, registered.path);
    // After any failure other than ENOSPC the folder stays lost, and the next check tries again.
    if (auto watched = register_root(root, out, &closing_); !watched) {
      if (watched.error().code == ENOSPC) {
        registered.refused = true;  // polled from now on, not looked for again
        out.push_back(FolderToPoll{registered.path, registered.recursive, ""});
      }
      continue;
    }
    // A share mounted at the path now is polled too.
    if (auto share = polled_file_system_of(registered.path)) {
      out.push_back(FolderToPoll{registered.path, registered.recursive, std::string(*share)});
    }
    // Registering does not report what the folder already holds, so a rescan of this folder alone
    // finds it. The request just appended is the last element of `out`.
    request_rescan(out, {});
    std::get<RescanRequest>(out.back()).folder = registered.path;
  }
}

size_t InotifyWatcher::watched_folder_count() const {
  std::lock_guard lock(mutex_);
  return descriptors_.size();
}

// Called with `mutex_` released, so a callback that takes time does not hold up the other thread's
// work on the tables.
void InotifyWatcher::deliver(WatcherReports reports) {
  for (auto& report : reports) callback_(std::move(report));
}

void InotifyWatcher::read_events() {
  // Aligned because the events are read in place through an `inotify_event` pointer.
  alignas(inotify_event) char buffer[64 * 1024];
  const std::array<int, 2> sources = {inotify_fd_.get(), wake_fd_.get()};
  auto last_check = std::chrono::steady_clock::now();
  for (;;) {
    auto ready = fs::wait_readable(sources, kRootCheckInterval, mount_table_.get());
    if (!ready) {
      deliver({WatcherError{"failed to wait for file-system events: " + ready.error().text()}});
      return;
    }
    // The bits follow the order of the descriptors: 1 is inotify, 2 the wake event, 4 the mount
    // table. Shutdown is tested first and leaves unread events behind.
    if (*ready & 2u) return;
    if (*ready & 4u) {
      WatcherReports out;
      {
        std::lock_guard lock(mutex_);
        check_mounts(out);
      }
      deliver(std::move(out));
    }
    // Measured by the clock rather than by the wait timing out, as a steady flow of events would
    // keep the wait from ever doing so.
    if (const auto now = std::chrono::steady_clock::now(); now - last_check >= kRootCheckInterval) {
      last_check = now;
      WatcherReports out;
      {
        std::lock_guard lock(mutex_);
        check_roots(out);
      }
      deliver(std::move(out));
    }
    if (!(*ready & 1u)) continue;
    auto length = fs::read_some(inotify_fd_.get(), buffer, sizeof buffer);
    if (!length) {
      if (length.error().code == EAGAIN) continue;
      deliver({WatcherError{"failed to read file-system events: " + length.error().text()}});
      return;
    }
    WatcherReports out;
    {
      std::lock_guard lock(mutex_);
      // Lasts for one batch, so many events of unknown descriptors in it ask for a single rescan.
      bool rescan_requested = false;
      for (size_t offset = 0; offset < *length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle_event(*event, out, rescan_requested);
        // Events vary in length: `len` counts the name with its NUL padding and is 0 without a
        // name. A 16-byte header with a name padded to 16 bytes advances by 32.
        offset += sizeof(inotify_event) + event->len;
      }
      // A move whose arrival is not in this batch counts as leaving the watched folders. Should
      // the arrival still come in a later one, `settle_move_in` finds nothing pending and watches
      // the folder afresh.
      if (pending_move_) settle_move_out();
    }
    deliver(std::move(out));
  }
}

void InotifyWatcher::handle_event(const inotify_event& event, WatcherReports& out,
                                  bool& rescan_requested) {
  if (event.mask & IN_Q_OVERFLOW) {
    request_rescan(out, "the file-system event queue overflowed; rescanning");
    return;
  }
  // Any event but the matching arrival settles the move first, so the event is handled with a
  // table that no longer holds the departed folders.
  if (pending_move_ && !((event.mask & IN_MOVED_TO) && event.cookie == pending_move_->cookie)) {
    settle_move_out();
  }
  if (event.mask & IN_IGNORED) {
    descriptors_.drop(event.wd);
    return;
  }
  const auto* known = descriptors_.folders_of(event.wd);
  // Late events of a watch removed here are dropped silently, as the removal was intended.
  if (known == nullptr) {
    if (!descriptors_.is_retired(event.wd) && !rescan_requested) {
      // Events of a folder this watcher does not know: it cannot say what they name.
      request_rescan(out, {});
      rescan_requested = true;
    }
    return;
  }

  const std::vector<WatchedFolder> owners = *known;  // the folder work below changes the table
  if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
    // A registered folder moved away or removed is lost until a folder is at its path again;
    // its watches go now, as they no longer stand for that path.
    bool registered_folder = false;
    for (const auto& owner : owners) {
      Root& registered = roots_[owner.root];
      if (!same_path(owner.path, registered.path)) continue;
      registered_folder = true;
      registered.lost = true;
      detach_subtree(owner.root, registered.path);
    }
    if (registered_folder) return;
  }
  // The name is padded with NULs, hence the bounded search for its end. It is empty when the event
  // concerns the watched folder itself.
  const std::string name =
      event.len > 0 ? std::string(event.name, ::strnlen(event.name, event.len)) : std::string();
  FsEvent reported{classify_inotify_mask(event.mask), {}};
  // With /data and /data/photos both registered, one descriptor has two owners, and a new a.jpg in
  // photos would be named twice; equal paths are reported once.
  for (const auto& owner : owners) {
    std::string path = name.empty() ? owner.path : join_path(owner.path, name);
    const bool seen = std::any_of(reported.paths.begin(), reported.paths.end(),
                                  [&](const std::string& other) { return same_path(other, path); });
    if (!seen) reported.paths.push_back(std::move(path));
  }
  out.push_back(std::move(reported));

  // The report is made; what follows adjusts the watches, which only an entry that is itself a
  // folder needs.
  if (!(event.mask & IN_ISDIR) || name.empty()) return;
  // Handled before the test for ignored names: a folder renamed to such a name still has watches
  // that must end.
  if (event.mask & IN_MOVED_TO) {
    settle_move_in(event.cookie, owners, name, out);
    return;
  }
  if (engine::is_temporary_or_ignored_name(name)) return;
  if (event.mask & IN_CREATE) {
    // Contents are reported as creations because entries made before the watch was in place raise
    // no event: after `mkdir -p a/b`, b may be found only by this crawl.
    for (const auto& owner : owners) {
      if (!roots_[owner.root].recursive) continue;
      watch_folders(owner.root, {join_path(owner.path, name)}, true, out);
    }
  } else if (event.mask & IN_MOVED_FROM) {
    PendingMove move{event.cookie, {}};
    for (const auto& owner : owners) {
      if (roots_[owner.root].recursive)
        move.folders.push_back({owner.root, join_path(owner.path, name)});
    }
    // Overwrites nothing: an earlier pending move was settled at the top, as this event is not an
    // arrival.
    pending_move_ = std::move(move);
  }
}

// IN_ONLYDIR makes the kernel refuse a path that has meanwhile become something else. Links are
// followed only for a registered folder itself. Adding a folder already watched answers the same
// descriptor, which is how one comes to have several owners.
fs::SysResult<int> InotifyWatcher::add_watch(const std::string& folder, bool follow_links) {
  const uint32_t mask = kWatchMask | IN_ONLYDIR | (follow_links ? 0u : IN_DONT_FOLLOW);
  return fs::add_inotify_watch(inotify_fd_.get(), folder, mask);
}

void InotifyWatcher::watch_folders(size_t root, std::vector<std::string> folders,
                                   bool report_contents, WatcherReports& out,
                                   const engine::StopSignal* stop) {
  crawl_folders(std::move(folders), report_contents, out, stop, [&](const std::string& folder) {
    // A share mounted here is polled for what changes elsewhere, and watched all the same.
    if (!share_mounts_.empty()) {
      if (auto share = share_mounts_.find(path_key(folder)); share != share_mounts_.end()) {
        out.push_back(FolderToPoll{folder, true, share->second});
      }
    }
    // A false answer keeps the crawl from going below the folder; a true one comes only after the
    // descriptor is attached, so its events can be named.
    auto descriptor = add_watch(folder, false);
    if (!descriptor) {
      note_watch_failure(root, folder, descriptor.error(), out);
      return false;
    }
    descriptors_.attach(*descriptor, root, folder);
    return true;
  });
}

void InotifyWatcher::note_watch_failure(size_t root, const std::string& folder,
                                        const fs::SysError& error, WatcherReports& out) {
  // Gone again, or replaced by something that is not a folder: nothing to watch.
  if (error.not_found()) return;
  if (error.code == ENOSPC) {
    // Each folder over the limit is reported for polling, and a recursive poll covers what lies
    // below it, which the crawl skips. The explanation is given once per watcher.
    out.push_back(FolderToPoll{folder, roots_[root].recursive, ""});
    if (limit_reported_) return;
    limit_reported_ = true;
    out.push_back(WatcherError{watch_limit_text() + "; folders from " + display_path(folder) +
                               " on are polled instead"});
    return;
  }
  out.push_back(WatcherError{"failed to watch " + display_path(folder) + ": " + error.text()});
}

// Ends only the watches no other registration shares. The result of the removal is ignored, since
// the kernel has already ended the watch of a deleted folder.
void InotifyWatcher::detach_subtree(size_t root, const std::string& path) {
  for (const int descriptor : descriptors_.detach_subtree(root, path)) {
    (void)fs::remove_inotify_watch(inotify_fd_.get(), descriptor);
  }
}

// Works out, per registration, what a folder's arrival means. With /a as 0 and /b as 1, moving
// /a/x to /b/x makes it depart from 0 and arrive in 1, while /a/x to /a/y is a rename in 0. An
// ignored new name leaves `to` empty, so every old place departs.
void InotifyWatcher::settle_move_in(uint32_t cookie, const std::vector<WatchedFolder>& owners,
                                    const std::string& name, WatcherReports& out) {
  std::vector<WatchedFolder> from;
  if (pending_move_ && pending_move_->cookie == cookie) {
    from = std::move(pending_move_->folders);
    pending_move_.reset();
  }
  std::vector<WatchedFolder> to;
  if (!engine::is_temporary_or_ignored_name(name)) {
    for (const auto& owner : owners) {
      if (roots_[owner.root].recursive) to.push_back({owner.root, join_path(owner.path, name)});
    }
  }
  const auto steps = pair_folder_move(from, to);
  // An inotify watch stays with the folder when it moves, so only the paths in the table change,
  // with no new crawl.
  for (const auto& renamed : steps.renamed) {
    descriptors_.rename_subtree(renamed.root, renamed.from, renamed.to);
  }
  for (const auto& departed : steps.departed) detach_subtree(departed.root, departed.path);
  for (const auto& arrived : steps.arrived) {
    watch_folders(arrived.root, {arrived.path}, true, out);
  }
}

// Needs a pending move: both callers test for one first.
void InotifyWatcher::settle_move_out() {
  for (const auto& moved : pending_move_->folders) detach_subtree(moved.root, moved.path);
  pending_move_.reset();
}

}  // namespace daon::watcher
