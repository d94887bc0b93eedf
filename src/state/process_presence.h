#pragma once

#include "state/data_dir.h"
#include "support/expected.h"
#include "support/fs.h"

namespace daon::state {

// Which processes act on the settings file now: the desktop app (it holds the single-instance
// lock) and `daongyeol-cli watch` (each holds a shared lock on "daongyeol.watch.lock"). Told from
// the kernel's table of locks, without taking any lock, so a starting app is never disturbed.
struct SettingsReaders {
  bool app = false;
  bool watch = false;
};

SettingsReaders running_settings_readers(const DataPaths& paths);

// Held by a running `daongyeol-cli watch` for its whole life; others see it through
// running_settings_readers. Fails with "failed to open {path}: {error}" or
// "failed to lock {path}: {error}".
class WatchPresence {
 public:
  explicit WatchPresence(fs::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  fs::UniqueFd fd_;
};

Result<WatchPresence> announce_watch_process(const DataPaths& paths);

}  // namespace daon::state
