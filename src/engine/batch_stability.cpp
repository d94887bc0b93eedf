/*
 * Judges whether the files of a batch hold still, sharing the waits among them. The constructor
 * samples twice and keeps, by target index, either a verdict or the latest sample; check_now
 * returns the verdict or compares a fresh sample with the kept one. The target list is held by
 * reference, so it must outlive the object and keep its order.
 */
#include "engine/batch_stability.h"

#include <thread>

namespace daon::engine {

namespace {

bool is_file(const ScanTarget& target) { return target.kind == "file"; }

}  // namespace

BatchStability::BatchStability(const std::vector<ScanTarget>& targets,
                               const StabilityOptions& options)
    : targets_(targets), files_(targets.size()) {
  std::vector<size_t> sampled;
  for (size_t index = 0; index < targets.size(); ++index) {
    if (!is_file(targets[index])) continue;
    if (has_ignored_last_name(targets[index].path)) {
      files_[index].decided = StabilityStatus{StabilityStatus::Kind::ignored_temporary, {}};
    } else {
      sampled.push_back(index);
    }
  }
  // Folders and files with ignored names need no sample, so a batch of only those never sleeps.
  if (sampled.empty()) return;

  if (options.settle_delay.count() > 0) std::this_thread::sleep_for(options.settle_delay);
  std::vector<size_t> pending;
  EntryFolder first_folder;
  for (size_t index : sampled) {
    first_folder.enter(targets[index]);
    auto first = take_sample(first_folder, targets[index]);
    if (!first) {
      files_[index].decided = first.error();
    } else if (first->is_folder) {
      files_[index].decided = StabilityStatus{};
    } else {
      files_[index].last = *first;
      pending.push_back(index);
    }
  }
  if (pending.empty()) return;

  std::this_thread::sleep_for(options.poll_interval);
  // A new object opens the folders again, so this pass does not reuse a descriptor left from the
  // first.
  EntryFolder second_folder;
  for (size_t index : pending) {
    second_folder.enter(targets[index]);
    auto second = take_sample(second_folder, targets[index]);
    if (!second) {
      files_[index].decided = second.error();
      continue;
    }
    StabilityStatus compared = compare_samples(files_[index].last, *second);
    // Only an unstable comparison is final; otherwise `decided` stays empty and check_now compares
    // against this newer sample.
    if (!compared.is_stable()) files_[index].decided = compared;
    files_[index].last = *second;
  }
}

StabilityStatus BatchStability::check_now(size_t index, const EntryFolder& folder) const {
  const FileState& file = files_.at(index);
  if (file.decided) return *file.decided;
  auto now = take_sample(folder, targets_.at(index));
  if (!now) return now.error();
  return compare_samples(file.last, *now);
}

}  // namespace daon::engine
