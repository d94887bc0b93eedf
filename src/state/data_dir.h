#pragma once

#include <optional>
#include <string>

#include "support/expected.h"
#include "support/fs.h"

namespace daon::state {

// The per-user data directory: $XDG_DATA_HOME/com.daongyeol.desktop when XDG_DATA_HOME is an
// absolute path, else $HOME/.local/share/com.daongyeol.desktop. Resolved afresh on every call;
// never touches the disk. Fails with "unknown path" when no home can be found.
Result<std::string> app_data_dir();

// "failed to resolve app data directory: {error}" on failure.
Result<std::string> settings_file_path();
Result<std::string> log_file_path();

// Creates the data folder only its owner may enter (0700); when it exists already and others may
// write to it, a warning goes to standard error.
fs::SysResult<void> create_private_data_dir(const std::string& folder);

// Opens (creating it 0600) a lock file in the data folder: never through a link, and only a
// regular file owned by this user. The error text names the path.
Result<fs::UniqueFd> open_own_lock_file(const std::string& path);

// Copies settings.json and activity.jsonl from the former data directories (siblings named
// com.ollan.nurimatch, then com.daongyeol.app) when the current one lacks them.
Status migrate_legacy_app_data();
Status copy_if_missing(const std::string& source_folder, const std::string& target_folder,
                       const std::string& name);

// The open lock file, holding an exclusive flock for as long as it lives.
class InstanceLock {
 public:
  explicit InstanceLock(fs::UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  fs::UniqueFd fd_;
};

// The lock handle when this process is the only instance, nothing when another holds the lock,
// or an error text.
Result<std::optional<InstanceLock>> acquire_single_instance_lock();

}  // namespace daon::state
