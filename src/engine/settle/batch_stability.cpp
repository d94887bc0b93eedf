#include "engine/settle/batch_stability.h"

#include <fcntl.h>

#include <algorithm>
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
      quiet_period_(options.quiet_period),
      stop_(stop),
      states_(targets.size()),
      open_(kOpenObjectsFreshness) {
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
    auto first = examine(first_folder, target);
    if (!first) {
      state.decided = first.error();
      continue;
    }
    const timespec now = wall_clock_now();
    if (first->type == fs::FileType::directory) {
      state.decided = StabilityStatus{};
    } else if (quiet_period_.count() > 0 &&
               touched_within(*first, now, settle_delay_ + quiet_period_)) {
      state.decided = StabilityStatus{StabilityStatus::Kind::changing, {}};
    } else {
      state.first = sample_of(*first);
      state.turn = Clock::now() + turn_after(is_ahead(first->modified, now));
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
    bool ahead = false;
    StabilityStatus tree = look_at_tree(folder, target, [&](int parent, const std::string& name) {
      return trees_.first_look(
          parent, name, now, settle_delay_,
          [&](const TreeEntry& entry) {
            sampled_files = true;
            ahead = ahead || is_ahead(entry.info.modified, now);
          },
          *open_.now(), quiet_period_);
    });
    TargetState& state = states_[index];
    if (!tree.is_stable()) {
      state.decided = tree;
    } else if (sampled_files) {
      // A tree of folders alone has nothing that could change between the two looks but its
      // entries, and the second look finds any new one.
      state.turn = Clock::now() + turn_after(ahead);
    }
  }
}

std::chrono::milliseconds BatchStability::turn_after(bool ahead) const {
  // A modification time ahead of the clock tells nothing of recent writes: the two samples then
  // lie the whole wait apart instead.
  return ahead ? std::max(poll_interval_, settle_delay_) : poll_interval_;
}

bool BatchStability::stop_requested() {
  // Sampling a large batch takes a while too: a stop ends it between two targets.
  if (stop_ != nullptr && stop_->requested()) stopped_ = true;
  return stopped_;
}

const StabilityStatus* BatchStability::early_outcome(size_t index) const {
  const TargetState& state = states_.at(index);
  return state.decided ? &*state.decided : nullptr;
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
      return trees_.second_look(parent, name, settle_delay_, *open_.now());
    });
  }
  auto info = examine(folder, target);
  if (!info) return info.error();
  StabilityStatus judged = judge_samples(state.first, sample_of(*info), settle_delay_);
  if (judged.is_stable() && open_.now()->contains(*info)) {
    return StabilityStatus{StabilityStatus::Kind::in_use, {}};
  }
  return judged;
}

}  // namespace daon::engine
