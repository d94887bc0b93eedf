#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/scan.h"
#include "support/expected.h"

namespace daon::watcher {

// What the watch loop hands its paths and outcomes to: the rename engine and the activity log.
class RenameWork {
 public:
  virtual ~RenameWork() = default;
  virtual Result<std::vector<engine::RenameResult>> normalize_path(
      const std::string& path, const engine::NormalizeOptions& options) = 0;
  virtual Result<std::vector<engine::RenameResult>> normalize_directory(
      const std::string& folder, const engine::NormalizeOptions& options) = 0;
  virtual Status append_log(const std::string& log_path,
                            const std::vector<engine::RenameResult>& results) = 0;
  // A sweep of a watched folder: as normalize_directory, but a subfolder that cannot be read is
  // handed to `unreadable` and the rest of the folder is still done.
  virtual Result<std::vector<engine::RenameResult>> sweep_directory(
      const std::string& folder, const engine::NormalizeOptions& options,
      const std::function<void(const engine::SkippedEntry&)>& unreadable) {
    (void)unreadable;
    return normalize_directory(folder, options);
  }
};

// The real engine and activity log.
class EngineRenameWork final : public RenameWork {
 public:
  Result<std::vector<engine::RenameResult>> normalize_path(
      const std::string& path, const engine::NormalizeOptions& options) override;
  Result<std::vector<engine::RenameResult>> normalize_directory(
      const std::string& folder, const engine::NormalizeOptions& options) override;
  Status append_log(const std::string& log_path,
                    const std::vector<engine::RenameResult>& results) override;
  Result<std::vector<engine::RenameResult>> sweep_directory(
      const std::string& folder, const engine::NormalizeOptions& options,
      const std::function<void(const engine::SkippedEntry&)>& unreadable) override;
};

// Where the worker's one-line diagnostics go; the application prints them on standard error.
using Diagnostics = std::function<void(const std::string& line)>;
void print_to_stderr(const std::string& line);

}  // namespace daon::watcher
