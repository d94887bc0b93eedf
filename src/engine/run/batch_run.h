#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "engine/settle/stability_status.h"
#include "engine/stop_signal.h"

namespace daon::engine {

using ResultCallback = std::function<void(const RenameResult&)>;

// Rounds of a wait of their own for the targets still changing after the first pass.
inline constexpr int kChangingRounds = 3;

// How a run may be steered besides its options.
struct RunControl {
  // Ends every wait at once; targets not attempted by then get no result.
  const StopSignal* stop = nullptr;
  // Rounds of a wait of their own for targets still changing or in use after the others; those
  // still so after the last round are "Changing" or "InUse".
  int changing_rounds = kChangingRounds;
  // For a run that saw no events of its targets (a watcher's sweep): what was written or itself
  // changed within this long before the stability wait began is still Changing.
  std::chrono::milliseconds quiet_period{0};
  // Opens each target's folder; empty: by its path. A folder it cannot open fails its targets
  // with its text, and is never reached by path.
  FolderOpener open_folder;
  // Threads that rename the files of a round, folder by folder, beside the caller's own;
  // unset: as many as the round's size and the machine suit.
  std::optional<size_t> workers;
};

// The "failed" result of a target that did not prove stable; `status` is not Stable.
RenameResult unstable_result(const ScanTarget& target, const StabilityStatus& status);

// Carries out `targets` in plan order: "dry-run" results for a dry run, else one shared
// stability wait and then, target by target, the re-check and the rename. The files of a large
// round are renamed by worker threads, each folder's one after another; folders, and everything
// `after_each` sees, stay on the caller's thread and in plan order. A folder is renamed only
// when nothing in it is still changing or in use; everything inside a folder in use waits with
// it (InUse). Targets still changing or in use get further rounds after the others. `after_each`
// sees every result once its attempt and those before it are over; the results come back in
// plan order.
std::vector<RenameResult> run_targets(const std::vector<ScanTarget>& targets,
                                      const NormalizeOptions& options,
                                      const ResultCallback& after_each = {},
                                      const RunControl& control = {});

}  // namespace daon::engine
