#include "watcher/linux/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/plan/names.h"
#include "support/os_error.h"
#include "support/path_text.h"

namespace daon::watcher {

namespace {

// Access events (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) are classified but not asked for: the loop
// ignores them, and every read anywhere in a watched tree would wake the reader.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF;

constexpr std::string_view kWatchLimitFile = "/proc/sys/fs/inotify/max_user_watches";

std::string watch_limit_text() {
  std::string limit = "unknown";
  if (auto text = fs::read_file(std::string(kWatchLimitFile))) {
    limit = *text;
    while (!limit.empty() && (limit.back() == '\n' || limit.back() == ' ')) limit.pop_back();
  }
  return "the inotify watch limit is reached (fs.inotify.max_user_watches = " + limit + ")";
}

bool is_within(const std::string& key, const std::string& base_key) {
  return key.compare(0, base_key.size(), base_key) == 0;
}

std::string thread_error_text(const std::system_error& error) {
  return os_error_text(error.code().value());
}

// Without following links; the listing's own type saves a call where the file system gives it.
bool is_folder(const std::string& path, const fs::DirEntry& entry) {
  if (entry.type) return *entry.type == fs::FileType::directory;
  auto info = fs::stat_path(path, fs::Links::no_follow);
  return info && info->type == fs::FileType::directory;
}

void request_rescan(std::vector<WatcherReport>& out, std::string reason) {
  // Built in place: g++ 12 warns wrongly about moving a temporary into the variant.
  auto& report = out.emplace_back(std::in_place_type<RescanRequest>);
  std::get<RescanRequest>(report).reason = std::move(reason);
}

}  // namespace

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
  fs::UniqueFd inotify_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_fd) return fail(last_os_error_text());
  fs::UniqueFd wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_fd) return fail(last_os_error_text());
  std::unique_ptr<InotifyWatcher> watcher(
      new InotifyWatcher(std::move(callback), std::move(inotify_fd), std::move(wake_fd)));
  try {
    watcher->reader_ = std::thread([source = watcher.get()] { source->read_events(); });
  } catch (const std::system_error& error) {
    return fail(thread_error_text(error));
  }
  return watcher;
}

InotifyWatcher::InotifyWatcher(WatcherCallback callback, fs::UniqueFd inotify_fd,
                               fs::UniqueFd wake_fd)
    : callback_(std::move(callback)),
      inotify_fd_(std::move(inotify_fd)),
      wake_fd_(std::move(wake_fd)) {}

InotifyWatcher::~InotifyWatcher() {
  if (reader_.joinable()) {
    const uint64_t one = 1;
    while (::write(wake_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
  }
  // Closing the inotify descriptor ends every watch.
}

Status InotifyWatcher::watch(const std::string& folder, bool recursive,
                             const engine::StopSignal* stop) {
  Reports out;
  {
    std::lock_guard lock(mutex_);
    auto descriptor = add_watch(folder, true);
    if (!descriptor) {
      if (descriptor.error().code == ENOSPC) {
        limit_reported_ = true;
        return fail(watch_limit_text());
      }
      return fail(descriptor.error().text());
    }
    const size_t root = roots_.size();
    roots_.push_back(Root{folder, recursive});
    descriptors_.emplace_back();
    attach(*descriptor, root, folder);
    if (recursive) watch_folders(root, list_folder(folder, false, out), false, out, stop);
  }
  deliver(std::move(out));
  return {};
}

size_t InotifyWatcher::watched_folder_count() const {
  std::lock_guard lock(mutex_);
  return owners_.size();
}

void InotifyWatcher::deliver(Reports reports) {
  for (auto& report : reports) callback_(std::move(report));
}

void InotifyWatcher::read_events() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd sources[2] = {{inotify_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(sources, 2, -1) < 0) {
      if (errno == EINTR) continue;
      deliver({WatcherError{"failed to wait for file-system events: " + last_os_error_text()}});
      return;
    }
    if (sources[1].revents != 0) return;
    if (sources[0].revents == 0) continue;
    const ssize_t length = ::read(inotify_fd_.get(), buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      deliver({WatcherError{"failed to read file-system events: " + last_os_error_text()}});
      return;
    }
    Reports out;
    {
      std::lock_guard lock(mutex_);
      bool rescan_requested = false;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle_event(*event, out, rescan_requested);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (pending_move_) settle_move_out();
    }
    deliver(std::move(out));
  }
}

void InotifyWatcher::handle_event(const inotify_event& event, Reports& out,
                                  bool& rescan_requested) {
  if (event.mask & IN_Q_OVERFLOW) {
    request_rescan(out, "the file-system event queue overflowed; rescanning");
    return;
  }
  if (pending_move_ && !((event.mask & IN_MOVED_TO) && event.cookie == pending_move_->cookie)) {
    settle_move_out();
  }
  auto found = owners_.find(event.wd);
  if (found == owners_.end()) {
    if (event.mask & IN_IGNORED) {
      retired_.erase(event.wd);
    } else if (!retired_.contains(event.wd) && !rescan_requested) {
      // Events of a folder this watcher does not know: it cannot say what they name.
      request_rescan(out, {});
      rescan_requested = true;
    }
    return;
  }
  if (event.mask & IN_IGNORED) {
    forget(event.wd);
    return;
  }

  const std::vector<Owner> owners = found->second;  // the folder work below changes the table
  const std::string name =
      event.len > 0 ? std::string(event.name, ::strnlen(event.name, event.len)) : std::string();
  FsEvent reported{classify_inotify_mask(event.mask), {}};
  for (const auto& owner : owners) {
    std::string path = name.empty() ? owner.path : join_path(owner.path, name);
    const bool seen = std::any_of(reported.paths.begin(), reported.paths.end(),
                                  [&](const std::string& other) { return same_path(other, path); });
    if (!seen) reported.paths.push_back(std::move(path));
  }
  out.push_back(std::move(reported));

  if (!(event.mask & IN_ISDIR) || name.empty()) return;
  if (event.mask & IN_MOVED_TO) {
    settle_move_in(event.cookie, owners, name, out);
    return;
  }
  if (engine::is_temporary_or_ignored_name(name)) return;
  if (event.mask & IN_CREATE) {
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
    pending_move_ = std::move(move);
  }
}

fs::SysResult<int> InotifyWatcher::add_watch(const std::string& folder, bool follow_links) {
  const uint32_t mask = kWatchMask | IN_ONLYDIR | (follow_links ? 0u : IN_DONT_FOLLOW);
  const int descriptor = ::inotify_add_watch(inotify_fd_.get(), folder.c_str(), mask);
  if (descriptor < 0) return fs::last_error();
  return descriptor;
}

void InotifyWatcher::attach(int descriptor, size_t root, const std::string& path) {
  auto& owners = owners_[descriptor];
  auto same_root = std::find_if(owners.begin(), owners.end(),
                                [&](const Owner& owner) { return owner.root == root; });
  if (same_root == owners.end()) {
    owners.push_back(Owner{root, path});
  } else if (same_root->path != path) {
    auto& table = descriptors_[root];
    auto old = table.find(path_key(same_root->path));
    if (old != table.end() && old->second == descriptor) table.erase(old);
    same_root->path = path;
  }
  descriptors_[root][path_key(path)] = descriptor;
  retired_.erase(descriptor);
}

void InotifyWatcher::forget(int descriptor) {
  auto found = owners_.find(descriptor);
  if (found == owners_.end()) return;
  for (const auto& owner : found->second) {
    auto& table = descriptors_[owner.root];
    auto entry = table.find(path_key(owner.path));
    if (entry != table.end() && entry->second == descriptor) table.erase(entry);
  }
  owners_.erase(found);
}

void InotifyWatcher::watch_folders(size_t root, std::vector<std::string> folders,
                                   bool report_contents, Reports& out,
                                   const engine::StopSignal* stop) {
  while (!folders.empty()) {
    if (stop != nullptr && stop->requested()) return;
    std::string folder = std::move(folders.back());
    folders.pop_back();
    // Watch first, then list: whatever appears after the listing is reported by the watch.
    auto descriptor = add_watch(folder, false);
    if (!descriptor) {
      note_watch_failure(folder, descriptor.error(), out);
      continue;
    }
    attach(*descriptor, root, folder);
    for (auto& subfolder : list_folder(folder, report_contents, out)) {
      folders.push_back(std::move(subfolder));
    }
  }
}

std::vector<std::string> InotifyWatcher::list_folder(const std::string& folder,
                                                     bool report_contents, Reports& out) {
  std::vector<std::string> subfolders;
  auto entries = fs::list_directory(folder);
  if (!entries) {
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
    if (report_contents) created.paths.push_back(std::move(child));
  }
  if (!created.paths.empty()) out.push_back(std::move(created));
  return subfolders;
}

void InotifyWatcher::note_watch_failure(const std::string& folder, const fs::SysError& error,
                                        Reports& out) {
  // Gone again, or replaced by something that is not a folder: nothing to watch.
  if (error.not_found()) return;
  if (error.code == ENOSPC) {
    if (limit_reported_) return;
    limit_reported_ = true;
    out.push_back(WatcherError{watch_limit_text() + "; folders from " + display_path(folder) +
                               " on are covered by the sweeps only"});
    return;
  }
  out.push_back(WatcherError{"failed to watch " + display_path(folder) + ": " + error.text()});
}

void InotifyWatcher::detach_subtree(size_t root, const std::string& path) {
  auto& table = descriptors_[root];
  const std::string base = path_key(path);
  for (auto entry = table.lower_bound(base);
       entry != table.end() && is_within(entry->first, base);) {
    const int descriptor = entry->second;
    entry = table.erase(entry);
    auto found = owners_.find(descriptor);
    if (found == owners_.end()) continue;
    auto& owners = found->second;
    std::erase_if(owners, [&](const Owner& owner) { return owner.root == root; });
    if (owners.empty()) {
      owners_.erase(found);
      ::inotify_rm_watch(inotify_fd_.get(), descriptor);
      retired_.insert(descriptor);
    }
  }
}

void InotifyWatcher::rename_subtree(size_t root, const std::string& from, const std::string& to) {
  auto& table = descriptors_[root];
  const std::string base = path_key(from);
  std::vector<int> moved;
  for (auto entry = table.lower_bound(base);
       entry != table.end() && is_within(entry->first, base);) {
    moved.push_back(entry->second);
    entry = table.erase(entry);
  }
  for (const int descriptor : moved) {
    auto found = owners_.find(descriptor);
    if (found == owners_.end()) continue;
    for (auto& owner : found->second) {
      if (owner.root != root || owner.path.compare(0, from.size(), from) != 0) continue;
      owner.path = to + owner.path.substr(from.size());
      table[path_key(owner.path)] = descriptor;
    }
  }
}

void InotifyWatcher::settle_move_in(uint32_t cookie, const std::vector<Owner>& owners,
                                    const std::string& name, Reports& out) {
  std::vector<Owner> from;
  if (pending_move_ && pending_move_->cookie == cookie) {
    from = std::move(pending_move_->folders);
    pending_move_.reset();
  }
  std::vector<Owner> to;
  if (!engine::is_temporary_or_ignored_name(name)) {
    for (const auto& owner : owners) {
      if (roots_[owner.root].recursive) to.push_back({owner.root, join_path(owner.path, name)});
    }
  }
  auto find_root = [](const std::vector<Owner>& folders, size_t root) {
    return std::find_if(folders.begin(), folders.end(),
                        [&](const Owner& folder) { return folder.root == root; });
  };
  for (const auto& moved : from) {
    auto arrival = find_root(to, moved.root);
    if (arrival != to.end()) {
      rename_subtree(moved.root, moved.path, arrival->path);
    } else {
      detach_subtree(moved.root, moved.path);
    }
  }
  for (const auto& arrival : to) {
    if (find_root(from, arrival.root) == from.end()) {
      watch_folders(arrival.root, {arrival.path}, true, out);
    }
  }
}

void InotifyWatcher::settle_move_out() {
  for (const auto& moved : pending_move_->folders) detach_subtree(moved.root, moved.path);
  pending_move_.reset();
}

}  // namespace daon::watcher
