#include "engine/settle/batch_stability.h"

#include <fcntl.h>

#include <functional>

#include "engine/settle/settle_age.h"

namespace daon::engine {

namespace {

bool is_file(const ScanTarget& target) { return target.kind == EntryKind::file; }

using TreeLook = std::function<StabilityStatus(int parent, const std::string& name)>;

// Runs `look` on the folder target's tree, reached through its folder (entered by the caller) or
// by its whole path where the folder may be left for one.
StabilityStatus look_at_tree(const EntryFolder& folder, const ScanTarget& target,
                             const TreeLook& look) {
  if (folder.holds(target)) return look(folder.descriptor(), target.original_name);
  if (!folder.reaches_by_path()) {
    // Nothing to reach the folder through: the reason its examination fails.
    auto sample = take_sample(folder, target);
    return sample ? StabilityStatus{StabilityStatus::Kind::inaccessible, {}} : sample.error();
  }
  return look(AT_FDCWD, target.path);
}

}  // namespace

BatchStability::BatchStability(const std::vector<ScanTarget>& targets,
                               const std::vector<size_t>& indices, const StabilityOptions& options,
                               const FolderOpener& opener, const StopSignal* stop)
    : targets_(targets),
      settle_delay_(options.settle_delay),
      poll_interval_(options.poll_interval),
      stop_(stop),
      states_(targets.size()) {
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
  // The files come first: their turns come first too, and the trees' look passes the time.
  EntryFolder first_folder(opener);
  for (size_t index : sampled) {
    const ScanTarget& target = targets[index];
    if (!is_file(target)) continue;
    if (stop_requested()) return;
    TargetState& state = states_[index];
    first_folder.enter(target);
    auto first = take_sample(first_folder, target);
    if (!first) {
      state.decided = first.error();
    } else if (first->is_folder) {
      state.decided = StabilityStatus{};
    } else {
      state.first = *first;
      state.turn = Clock::now() + poll_interval_;
    }
  }
  look_at_folders(sampled, opener);
}

void BatchStability::look_at_folders(const std::vector<size_t>& sampled,
                                     const FolderOpener& opener) {
  EntryFolder folder(opener);
  for (size_t index : sampled) {
    const ScanTarget& target = targets_[index];
    if (is_file(target)) continue;
    if (stop_requested()) return;
    folder.enter(target);
    const timespec now = wall_clock_now();
    bool sampled_files = false;
    StabilityStatus tree = look_at_tree(folder, target, [&](int parent, const std::string& name) {
      return trees_.first_look(parent, name, now, settle_delay_,
                               [&](const TreeEntry&) { sampled_files = true; });
    });
    TargetState& state = states_[index];
    if (!tree.is_stable()) {
      state.decided = tree;
    } else if (sampled_files) {
      // A tree of folders alone has nothing that could change between the two looks but its
      // entries, and the second look finds any new one.
      state.turn = Clock::now() + poll_interval_;
    }
  }
}

bool BatchStability::stop_requested() {
  // Sampling a large batch takes a while too: a stop ends it between two targets.
  if (stop_ != nullptr && stop_->requested()) stopped_ = true;
  return stopped_;
}

bool BatchStability::wait_for_turn(size_t index) const {
  const TargetState& state = states_.at(index);
  if (state.decided) return true;
  const Clock::duration left = state.turn - Clock::now();
  return left <= Clock::duration::zero() || sleep_unless_stopped(stop_, left);
}

StabilityStatus BatchStability::check_now(size_t index, const EntryFolder& folder) const {
  const TargetState& state = states_.at(index);
  if (state.decided) return *state.decided;
  const ScanTarget& target = targets_.at(index);
  if (!is_file(target)) {
    return look_at_tree(folder, target, [&](int parent, const std::string& name) {
      return trees_.second_look(parent, name, settle_delay_);
    });
  }
  auto now = take_sample(folder, target);
  if (!now) return now.error();
  return judge_samples(state.first, *now, settle_delay_);
}

}  // namespace daon::engine
