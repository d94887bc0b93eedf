#include "state/process_presence.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/sysmacros.h>

#include <sstream>
#include <string>

#include "state/data_dir.h"
#include "support/path_text.h"

namespace daon::state {

namespace {

// Whether any process holds a whole-file lock (flock) on the file at `path`. /proc/locks names
// a file by "major:minor:inode", the device numbers in hex.
bool flock_held(const std::string& path) {
  auto file = fs::stat_path(path, fs::Links::no_follow);
  if (!file) return false;
  const std::string key =
      fmt::format("{:02x}:{:02x}:{}", major(file->device), minor(file->device), file->inode);
  auto table = fs::read_file("/proc/locks");
  if (!table) return false;
  std::istringstream lines(*table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, id;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiter, listed under the holder
    fields >> mode >> access >> pid >> id;
    if (kind == "FLOCK" && id == key) return true;
  }
  return false;
}

}  // namespace

SettingsReaders running_settings_readers(const DataPaths& paths) {
  auto instance_lock = paths.instance_lock_file();
  auto watch_lock = paths.watch_lock_file();
  if (!instance_lock || !watch_lock) return {};
  return {flock_held(*instance_lock), flock_held(*watch_lock)};
}

Result<WatchPresence> announce_watch_process(const DataPaths& paths) {
  const auto& folder = paths.folder();
  if (!folder) return fail("failed to resolve app data directory: " + folder.error());
  if (auto created = create_private_data_dir(*folder); !created) {
    return fail(fmt::format("failed to create app data directory {}: {}", display_path(*folder),
                            created.error().text()));
  }
  const std::string path = *paths.watch_lock_file();
  auto file = open_own_lock_file(path);
  if (!file) return fail(file.error());
  // Shared: several watchers may run side by side.
  auto locked = fs::try_lock_shared(file->get());
  if (!locked) {
    return fail(fmt::format("failed to lock {}: {}", display_path(path), locked.error().text()));
  }
  return WatchPresence(std::move(*file));
}

}  // namespace daon::state
