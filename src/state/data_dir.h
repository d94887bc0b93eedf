#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/fs.h"

namespace daon::state {

// Where this user's data lives: the data folder, or why it cannot be told, and the files in it.
// Resolved from the environment once at start-up and handed to whatever reads or writes there.
class DataPaths {
 public:
  // $XDG_DATA_HOME/com.daongyeol.desktop when XDG_DATA_HOME is an absolute path, else
  // $HOME/.local/share/com.daongyeol.desktop; never touches the disk. The folder is "unknown
  // path" when no home can be found.
  static DataPaths from_environment();
  explicit DataPaths(Result<std::string> folder) : folder_(std::move(folder)) {}

  const Result<std::string>& folder() const { return folder_; }

  // Each fails with "failed to resolve app data directory: {error}".
  Result<std::string> settings_file() const;
  Result<std::string> log_file() const;
  Result<std::string> instance_lock_file() const;
  Result<std::string> watch_lock_file() const;

 private:
  Result<std::string> file(std::string_view name) const;

  Result<std::string> folder_;
};

// Creates the data folder only its owner may enter (0700); an existing one of the user's is set
// to 0700, and when one of another user's may be written by others, a warning goes to standard
// error.
fs::SysResult<void> create_private_data_dir(const std::string& folder);

// Sets an open data file of the user's to 0600 when its mode is another (a file an older version
// made 0644).
void make_private(int fd);

// Opens (creating it 0600) a lock file in the data folder: never through a link, and only a
// regular file owned by this user, which is made 0600. The error text names the path.
Result<fs::UniqueFd> open_own_lock_file(const std::string& path);

// Copies settings.json and activity.jsonl from the former data directories (siblings named
// com.ollan.nurimatch, then com.daongyeol.app) when the current one lacks them.
Status migrate_legacy_app_data(const DataPaths& paths);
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
Result<std::optional<InstanceLock>> acquire_single_instance_lock(const DataPaths& paths);

}  // namespace daon::state
