#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/plan/scan.h"
#include "engine/records.h"
#include "engine/stop_signal.h"
#include "state/settings.h"
#include "support/expected.h"
#include "watcher/watch_timings.h"

namespace daon::watcher {

// What one batch of the watch loop came to: the outcomes of the renames attempted, and one
// diagnostic line for each path that could not be handled at all.
struct WatchOutcome {
  std::vector<engine::RenameResult> results;
  std::vector<std::string> failures;
};

// Whether a sweep must leave a path alone (it, or something below it, is still pending).
using SkipPath = std::function<bool(const std::string& path)>;
// A subfolder a sweep could not read, or passed over (a working tree, a folder too deep); the rest
// of the watched folder is still done.
using UnreadableFolder = std::function<void(const engine::SkippedEntry& unreadable)>;

// What a sweep leaves to others, and whom it tells of the subfolders it passes over. Each part may
// be empty.
struct SweepLimits {
  SkipPath skip;  // paths not renamed now
  // Folders not entered at all, since another look covers them (shares mounted inside a watched
  // folder, which are polled); their own names are still planned.
  std::function<bool(std::string_view folder)> looked_at_elsewhere;
  UnreadableFolder unreadable;
};

// What the watch loop hands its paths and outcomes to: the rename engine and the activity log.
// Every rename happens below one of `folders`, reached without following symbolic links.
class RenameWork {
 public:
  virtual ~RenameWork() = default;

  // The changed paths of one iteration as one batch with one overlapped stability wait: each
  // path's own entry, and for a folder of a watched folder with subfolders everything in it (a
  // path below another of the batch is covered by it). A path naming a watched folder handles
  // its contents as a sweep does. Paths that are gone, or lie in a version-controlled working
  // tree, give nothing.
  virtual WatchOutcome normalize_paths(const std::vector<std::string>& paths,
                                       const std::vector<state::WatchFolder>& folders,
                                       uint64_t stabilization_wait_ms,
                                       const engine::StopSignal* stop) = 0;

  // Everything `folder` plans (below it, with its recursion), within `limits`.
  virtual Result<std::vector<engine::RenameResult>> sweep_folder(
      const state::WatchFolder& folder, uint64_t stabilization_wait_ms, const SweepLimits& limits,
      const engine::StopSignal* stop) = 0;

  virtual Status append_log(const std::string& log_path,
                            const std::vector<engine::RenameResult>& results) = 0;
};

// The real engine and activity log. A sweep leaves what was written or itself changed within
// `sweep_quiet_period` and the stability wait alone, as the loop's quiet period would for its
// events.
class EngineRenameWork final : public RenameWork {
 public:
  explicit EngineRenameWork(
      std::chrono::milliseconds sweep_quiet_period = WatchTimings{}.quiet_period)
      : sweep_quiet_period_(sweep_quiet_period) {}

  WatchOutcome normalize_paths(const std::vector<std::string>& paths,
                               const std::vector<state::WatchFolder>& folders,
                               uint64_t stabilization_wait_ms,
                               const engine::StopSignal* stop) override;
  Result<std::vector<engine::RenameResult>> sweep_folder(const state::WatchFolder& folder,
                                                         uint64_t stabilization_wait_ms,
                                                         const SweepLimits& limits,
                                                         const engine::StopSignal* stop) override;
  Status append_log(const std::string& log_path,
                    const std::vector<engine::RenameResult>& results) override;

 private:
  std::chrono::milliseconds sweep_quiet_period_;
};

// Where the worker's one-line diagnostics go; the application prints them on standard error.
using Diagnostics = std::function<void(const std::string& line)>;
void print_to_stderr(const std::string& line);

}  // namespace daon::watcher
