#include "state/process_presence.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "state/data_dir.h"
#include "support/path_text.h"

namespace daon::state {

namespace {

constexpr const char* kInstanceLockName = "daongyeol.instance.lock";
constexpr const char* kWatchLockName = "daongyeol.watch.lock";

// Whether any process holds a whole-file lock (flock) on the file at `path`. /proc/locks names
// a file by "major:minor:inode", the device numbers in hex.
bool flock_held(const std::string& path) {
  auto file = fs::stat_path(path, fs::Links::no_follow);
  if (!file) return false;
  const std::string key =
      fmt::format("{:02x}:{:02x}:{}", major(file->device), minor(file->device), file->inode);
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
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

SettingsReaders running_settings_readers() {
  auto folder = app_data_dir();
  if (!folder) return {};
  return {flock_held(join_path(*folder, kInstanceLockName)),
          flock_held(join_path(*folder, kWatchLockName))};
}

Result<WatchPresence> announce_watch_process() {
  auto folder = app_data_dir();
  if (!folder) return fail("failed to resolve app data directory: " + folder.error());
  if (auto created = create_private_data_dir(*folder); !created) {
    return fail(fmt::format("failed to create app data directory {}: {}", display_path(*folder),
                            created.error().text()));
  }
  const std::string path = join_path(*folder, kWatchLockName);
  auto file = open_own_lock_file(path);
  if (!file) return fail(file.error());
  // Shared: several watchers may run side by side.
  while (::flock(file->get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return fail(fmt::format("failed to lock {}: {}", display_path(path),
                              fs::last_error().value().text()));
    }
  }
  return WatchPresence(std::move(*file));
}

}  // namespace daon::state
