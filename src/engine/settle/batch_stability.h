#pragma once

#include <optional>
#include <vector>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "engine/settle/open_objects.h"
#include "engine/settle/stability_sample.h"
#include "engine/settle/stability_status.h"
#include "engine/settle/tree_samples.h"
#include "engine/stop_signal.h"

namespace daon::engine {

// The stability wait of a whole batch: one settle delay, then first samples of every target (the
// files first, the trees of the folders after them, in plan order); the second samples are taken
// at each target's turn, just before its rename, and at least the poll interval after its first,
// so that a long batch waits only as long as its first samples were too recent. A file is stable
// when its two samples agree and it was not modified within the settle delay before the second.
// A folder is stable when nothing in its tree was modified within the settle delay before the
// first samples, and every file in its tree (links and other entries that are not folders alike)
// agrees at the folder's turn with its first sample. A file (or a file in a folder's tree) whose
// modification time lies ahead of the clock takes its second sample the settle delay after its
// first instead. Neither is stable while another process
// holds it open (a folder: anything in its tree) or works in it (a folder's tree): that is
// InUse, as one pass over /proc tells (taken again when a second older than the target's turn).
class BatchStability {
 public:
  // Samples the targets at `indices`. Blocks for the settle delay unless there is nothing to
  // sample; a stop cuts the wait and the sampling short.
  BatchStability(const std::vector<ScanTarget>& targets, const std::vector<size_t>& indices,
                 const StabilityOptions& options, const FolderOpener& opener,
                 const StopSignal* stop);

  // The wait was cut short by a stop: no outcome can be trusted.
  bool stopped() const { return stopped_; }

  // The outcome the first samples already settled for targets[index], if any: a folder whose
  // tree is in use, say.
  const StabilityStatus* early_outcome(size_t index) const;

  // The two calls below may come from several threads at once for files; a folder's come from
  // one thread at a time.

  // Blocks until targets[index] may take its second sample; false when a stop came first.
  bool wait_for_turn(size_t index) const;

  // The outcome for targets[index], from its second sample taken now; `folder` is the target's,
  // entered by the caller.
  StabilityStatus check_now(size_t index, const EntryFolder& folder) const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kOpenObjectsFreshness{1000};

  struct TargetState {
    std::optional<StabilityStatus> decided;  // settled by the first samples
    StabilitySample first;
    Clock::time_point turn;  // the second sample may be taken from then on
  };

  // The first look at the trees of the folder targets among `sampled`.
  void look_at_folders(const std::vector<size_t>& sampled, const FolderOpener& opener);
  // How long after its first sample a target's second may be taken.
  std::chrono::milliseconds turn_after(bool modification_ahead) const;
  // Whether a stop came while sampling; it marks the batch stopped.
  bool stop_requested();

  const std::vector<ScanTarget>& targets_;
  std::chrono::milliseconds settle_delay_;
  std::chrono::milliseconds poll_interval_;
  std::chrono::milliseconds quiet_period_;
  const StopSignal* stop_;
  std::vector<TargetState> states_;  // one per target; only those sampled are used
  TreeSamples trees_;
  bool stopped_ = false;
  // What other processes hold open: asked at every turn, taken again once a second old.
  mutable OpenObjectsView open_;
};

}  // namespace daon::engine
