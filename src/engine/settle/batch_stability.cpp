#include "engine/settle/batch_stability.h"

#include <fcntl.h>

#include "engine/settle/settle_age.h"

namespace daon::engine {

namespace {

bool is_file(const ScanTarget& target) { return target.kind == EntryKind::file; }

StabilityStatus tree_status(const EntryFolder& folder, const ScanTarget& target,
                            std::chrono::milliseconds wait, SettleScope scope) {
  const timespec now = wall_clock_now();
  if (folder.holds(target)) {
    return settle_folder_tree(folder.descriptor(), target.original_name, now, wait, scope);
  }
  if (!folder.reaches_by_path()) {
    // Nothing to reach the folder through: the reason its examination fails.
    auto sample = take_sample(folder, target);
    return sample ? StabilityStatus{StabilityStatus::Kind::inaccessible, {}} : sample.error();
  }
  return settle_folder_tree(AT_FDCWD, target.path, now, wait, scope);
}

}  // namespace

BatchStability::BatchStability(const std::vector<ScanTarget>& targets,
                               const std::vector<size_t>& indices, const StabilityOptions& options,
                               const FolderOpener& opener, const StopSignal* stop)
    : targets_(targets), settle_delay_(options.settle_delay), states_(targets.size()) {
  std::vector<size_t> sampled;
  for (size_t index : indices) {
    if (is_file(targets[index]) && has_ignored_last_name(targets[index].path)) {
      states_[index].decided = StabilityStatus{StabilityStatus::Kind::ignored_temporary, {}};
    } else {
      sampled.push_back(index);
    }
  }
  if (sampled.empty()) return;

  if (!sleep_unless_stopped(stop, options.settle_delay)) {
    stopped_ = true;
    return;
  }
  std::vector<size_t> files;
  EntryFolder first_folder(opener);
  for (size_t index : sampled) {
    const ScanTarget& target = targets[index];
    first_folder.enter(target);
    if (!is_file(target)) {
      StabilityStatus tree =
          tree_status(first_folder, target, settle_delay_, SettleScope::everything);
      if (!tree.is_stable()) states_[index].decided = tree;
      continue;
    }
    auto first = take_sample(first_folder, target);
    if (!first) {
      states_[index].decided = first.error();
    } else if (first->is_folder) {
      states_[index].decided = StabilityStatus{};
    } else {
      states_[index].last = *first;
      files.push_back(index);
    }
  }
  if (files.empty()) return;

  if (!sleep_unless_stopped(stop, options.poll_interval)) {
    stopped_ = true;
    return;
  }
  EntryFolder second_folder(opener);
  for (size_t index : files) {
    second_folder.enter(targets[index]);
    auto second = take_sample(second_folder, targets[index]);
    if (!second) {
      states_[index].decided = second.error();
      continue;
    }
    StabilityStatus judged = judge_samples(states_[index].last, *second, settle_delay_);
    if (!judged.is_stable()) states_[index].decided = judged;
    states_[index].last = *second;
  }
}

StabilityStatus BatchStability::check_now(size_t index, const EntryFolder& folder) const {
  const TargetState& state = states_.at(index);
  if (state.decided) return *state.decided;
  const ScanTarget& target = targets_.at(index);
  if (!is_file(target)) return tree_status(folder, target, settle_delay_, SettleScope::files_only);
  auto now = take_sample(folder, target);
  if (!now) return now.error();
  return judge_samples(state.last, *now, settle_delay_);
}

}  // namespace daon::engine
