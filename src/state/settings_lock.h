#pragma once

#include <string>

#include "state/data_dir.h"
#include "support/expected.h"

namespace daon::state {

// Turns at changing settings.json: an exclusive lock (flock) on "settings.json.lock" beside it,
// held while it lives, so that a load, a change and a save of one process or thread never
// interleave with another's and lose its change. Every save takes it; whoever loads in order to
// change and save takes it around all three. The lock is re-entrant on one thread, so that a save
// inside such a change takes it again without waiting for itself; another thread of the process
// waits as another process does.
class SettingsLock {
 public:
  // Creates the data folder and the lock file (0600, this user's) when missing, then waits for
  // the lock. Fails with "failed to lock settings {path}: {error}".
  static Result<SettingsLock> acquire(const std::string& settings_path);

  SettingsLock(SettingsLock&& other) noexcept;
  SettingsLock& operator=(SettingsLock&&) = delete;
  ~SettingsLock() { release(); }

  // Gives the lock up before the end of the scope; nothing once released.
  void release();

 private:
  explicit SettingsLock(std::string lock_path) : lock_path_(std::move(lock_path)) {}
  std::string lock_path_;  // empty once moved from
};

// The lock of the settings file of `paths`.
Result<SettingsLock> lock_settings(const DataPaths& paths);

// The lock file of the settings file at `settings_path`.
std::string settings_lock_path(const std::string& settings_path);

}  // namespace daon::state
