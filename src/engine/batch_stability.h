#pragma once

#include <optional>
#include <vector>

#include "engine/entry_folder.h"
#include "engine/records.h"
#include "engine/stability.h"
#include "engine/stability_sample.h"

namespace daon::engine {

// The stability wait of a whole batch, paid once: one settle delay, first samples of every file
// target, one poll interval, second samples. Each file still gets two samples at least the poll
// interval apart, the first no earlier than the settle delay after the batch began, and one more
// sample just before its turn.
class BatchStability {
 public:
  // Blocks for the settle delay and the poll interval, unless no target is a file.
  BatchStability(const std::vector<ScanTarget>& targets, const StabilityOptions& options);

  // The outcome for targets[index] (a file target), sampled once more now; `folder` is the
  // target's, entered by the caller.
  StabilityStatus check_now(size_t index, const EntryFolder& folder) const;

 private:
  struct FileState {
    std::optional<StabilityStatus> decided;  // settled by the two batch samples
    StabilitySample last;
  };

  const std::vector<ScanTarget>& targets_;
  std::vector<FileState> files_;  // one per target; unused for folders
};

}  // namespace daon::engine
