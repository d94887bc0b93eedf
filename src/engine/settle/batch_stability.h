#pragma once

#include <optional>
#include <vector>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "engine/settle/stability_sample.h"
#include "engine/settle/stability_status.h"
#include "engine/stop_signal.h"

namespace daon::engine {

// The stability wait of a whole batch, paid once: one settle delay, first samples of every
// target, one poll interval, second samples. Each file still gets two samples at least the poll
// interval apart, the first no earlier than the settle delay after the batch began, and one more
// sample just before its turn; it is stable only when it was not modified within the settle delay
// before that last sample. A folder is stable when nothing in its tree was modified within the
// settle delay before the first samples, and no file in it since.
class BatchStability {
 public:
  // Samples the targets at `indices`. Blocks for the settle delay and the poll interval unless
  // there is nothing to sample; a stop cuts the wait short.
  BatchStability(const std::vector<ScanTarget>& targets, const std::vector<size_t>& indices,
                 const StabilityOptions& options, const FolderOpener& opener,
                 const StopSignal* stop);

  // The wait was cut short by a stop: no outcome can be trusted.
  bool stopped() const { return stopped_; }

  // The outcome for targets[index], examined once more now; `folder` is the target's, entered by
  // the caller.
  StabilityStatus check_now(size_t index, const EntryFolder& folder) const;

 private:
  struct TargetState {
    std::optional<StabilityStatus> decided;  // settled by the batch samples
    StabilitySample last;
  };

  const std::vector<ScanTarget>& targets_;
  std::chrono::milliseconds settle_delay_;
  std::vector<TargetState> states_;  // one per target; only those sampled are used
  bool stopped_ = false;
};

}  // namespace daon::engine
