/*
 * Runs a batch of targets strictly in order and gathers one result for each. A dry run answers
 * from the plan alone; a real run first builds the shared stability state, which may block, and
 * then takes each target through its folder, a last stability check and the rename.
 */
#include "engine/batch_run.h"

#include "engine/batch_stability.h"
#include "engine/rename.h"

namespace daon::engine {

namespace {

RenameResult attempt(const ScanTarget& target, const BatchStability& stability, size_t index,
                     EntryFolder& folder) {
  folder.enter(target);
  if (target.kind == "file") {
    StabilityStatus status = stability.check_now(index, folder);
    if (!status.is_stable()) return unstable_result(target, status);
  }
  return rename_checked_target(target, folder);
}

}  // namespace

std::vector<RenameResult> run_targets(const std::vector<ScanTarget>& targets,
                                      const NormalizeOptions& options,
                                      const ResultCallback& after_each) {
  std::vector<RenameResult> results;
  results.reserve(targets.size());
  auto record = [&](RenameResult result) {
    // The callback must come first: the push moves the result away.
    if (after_each) after_each(result);
    results.push_back(std::move(result));
  };

  if (options.dry_run) {
    for (const auto& target : targets) record(dry_run_result(target));
    return results;
  }
  const BatchStability stability(targets,
                                 rename_stability_options(options.stabilization_wait_ms));
  // Kept across the loop, so that consecutive targets of one folder share its open descriptor.
  EntryFolder folder;
  for (size_t index = 0; index < targets.size(); ++index) {
    record(attempt(targets[index], stability, index, folder));
  }
  return results;
}

}  // namespace daon::engine
