#include "state/settings_lock.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

#include "state/data_dir.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::state {

namespace {

struct HeldLock {
  fs::UniqueFd file;
  int depth = 0;
};

// The process's turn: held by one thread from the first acquire to the last release, so that
// threads take turns as processes do. The flock itself keeps other processes out.
std::recursive_mutex& turn() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The lock files this process holds, by path; used only by the thread holding the turn.
std::map<std::string, HeldLock>& held_locks() {
  static std::map<std::string, HeldLock> locks;
  return locks;
}

Status take_file_lock(const std::string& lock_path, HeldLock& held) {
  auto text = [&lock_path](const std::string& error) {
    return fmt::format("failed to lock settings {}: {}", display_path(lock_path), error);
  };
  if (has_parent(lock_path)) {
    if (auto created = fs::create_private_directory(parent_path(lock_path)); !created) {
      return fail(text(created.error().text()));
    }
  }
  auto file = open_own_lock_file(lock_path);
  if (!file) return fail(text(file.error()));
  if (auto locked = fs::lock_exclusive(file->get()); !locked) {
    return fail(text(locked.error().text()));
  }
  held.file = std::move(*file);
  return {};
}

}  // namespace

std::string settings_lock_path(const std::string& settings_path) { return settings_path + ".lock"; }

Result<SettingsLock> SettingsLock::acquire(const std::string& settings_path) {
  std::string lock_path = settings_lock_path(settings_path);
  turn().lock();
  HeldLock& held = held_locks()[lock_path];
  if (held.depth == 0) {
    if (auto taken = take_file_lock(lock_path, held); !taken) {
      held_locks().erase(lock_path);
      turn().unlock();
      return fail(taken.error());
    }
  }
  ++held.depth;
  return SettingsLock(std::move(lock_path));
}

Result<SettingsLock> lock_settings(const DataPaths& paths) {
  auto settings_path = paths.settings_file();
  if (!settings_path) return fail(settings_path.error());
  return SettingsLock::acquire(*settings_path);
}

SettingsLock::SettingsLock(SettingsLock&& other) noexcept
    : lock_path_(std::exchange(other.lock_path_, {})) {}

void SettingsLock::release() {
  if (lock_path_.empty()) return;
  auto found = held_locks().find(lock_path_);
  if (found != held_locks().end() && --found->second.depth == 0) held_locks().erase(found);
  lock_path_.clear();
  turn().unlock();
}

}  // namespace daon::state
