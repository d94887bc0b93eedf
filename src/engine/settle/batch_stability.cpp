#include "engine/settle/batch_stability.h"

#include <fcntl.h>

#include <functional>
#include <string_view>
#include <unordered_map>

#include "engine/settle/settle_age.h"

namespace daon::engine {

namespace {

bool is_file(const ScanTarget& target) { return target.kind == EntryKind::file; }

// A file target by its place: the folder the scan listed and its name there.
struct EntryKey {
  FolderIdentity folder;
  std::string_view name;
  bool operator==(const EntryKey&) const = default;
};

struct EntryHash {
  size_t operator()(const EntryKey& key) const {
    return std::hash<std::string_view>()(key.name) ^
           std::hash<uint64_t>()(key.folder.inode * 0x9E3779B97F4A7C15ull + key.folder.device);
  }
};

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
  look_at_folders(sampled, opener);
  bool files_wait = false;
  EntryFolder first_folder(opener);
  for (size_t index : sampled) {
    const ScanTarget& target = targets[index];
    TargetState& state = states_[index];
    if (!is_file(target)) continue;
    if (state.sampled) {
      files_wait = true;
      continue;
    }
    first_folder.enter(target);
    auto first = take_sample(first_folder, target);
    if (!first) {
      state.decided = first.error();
    } else if (first->is_folder) {
      state.decided = StabilityStatus{};
    } else {
      state.first = *first;
      files_wait = true;
    }
  }
  if (!files_wait && trees_.empty()) return;

  // The second samples, taken at each target's turn, lie at least this long after the first.
  if (!sleep_unless_stopped(stop, options.poll_interval)) stopped_ = true;
}

void BatchStability::look_at_folders(const std::vector<size_t>& sampled,
                                     const FolderOpener& opener) {
  std::unordered_map<EntryKey, size_t, EntryHash> file_targets;
  bool any_folder = false;
  for (size_t index : sampled) {
    const ScanTarget& target = targets_[index];
    if (!is_file(target)) {
      any_folder = true;
    } else if (target.parent_identity) {
      file_targets.emplace(EntryKey{*target.parent_identity, target.original_name}, index);
    }
  }
  if (!any_folder) return;

  // A regular file is the same whether links are followed or not: its sample serves the target.
  auto share = [&](const TreeEntry& entry) {
    if (entry.info.type != fs::FileType::regular) return;
    auto found = file_targets.find(EntryKey{entry.folder_identity, entry.name});
    if (found == file_targets.end()) return;
    TargetState& state = states_[found->second];
    if (state.sampled) return;
    state.first = sample_of(entry.info);
    state.sampled = true;
  };
  EntryFolder folder(opener);
  for (size_t index : sampled) {
    const ScanTarget& target = targets_[index];
    if (is_file(target)) continue;
    folder.enter(target);
    const timespec now = wall_clock_now();
    StabilityStatus tree = look_at_tree(folder, target, [&](int parent, const std::string& name) {
      return trees_.first_look(parent, name, now, settle_delay_, share);
    });
    if (!tree.is_stable()) states_[index].decided = tree;
  }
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
