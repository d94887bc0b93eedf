#include "engine/run/batch_run.h"

#include <unordered_set>

#include "engine/apply/rename.h"
#include "engine/settle/batch_stability.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

const StabilityStatus kInUse{StabilityStatus::Kind::in_use, {}};

RenameResult open_failure_result(const ScanTarget& target, const std::string& reason) {
  RenameResult result = unstable_result(target, StabilityStatus{});
  result.reason = reason;
  return result;
}

// Whether `path` lies strictly inside the folder `folder`.
bool is_inside(const std::string& path, const std::string& folder) {
  // A key lists the components, each closed by a terminator: a prefix of whole components.
  const std::string base = path_key(folder);
  const std::string key = path_key(path);
  return key.size() > base.size() && key.starts_with(base);
}

// The targets not yet settled: still changing, or waiting for another round.
class UnsettledPaths {
 public:
  void add(const std::string& path) { paths_.push_back(path); }
  bool any_inside(const std::string& folder) const {
    for (const auto& path : paths_) {
      if (is_inside(path, folder)) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> paths_;
};

// Folders in use: they, and everything inside them, wait, as a copier or a program working in a
// folder may still reach any entry in it by its present path.
class FoldersInUse {
 public:
  void add(const std::string& folder) { keys_.insert(path_key(folder)); }
  bool holds(const std::string& path) const {
    if (keys_.empty()) return false;
    const std::string key = path_key(path);
    // A key is the components each closed by a terminator: every closing ends the key of an
    // ancestor, or at the last the path's own.
    for (size_t end = 0; end < key.size(); ++end) {
      if (is_component_end(key, end) && keys_.contains(key.substr(0, end + 1))) return true;
    }
    return false;
  }

 private:
  static bool is_component_end(const std::string& key, size_t at) { return key[at] == '\0'; }
  std::unordered_set<std::string> keys_;
};

FoldersInUse folders_in_use(const std::vector<ScanTarget>& targets,
                            const std::vector<size_t>& round, const BatchStability& stability) {
  FoldersInUse in_use;
  for (size_t index : round) {
    const StabilityStatus* early = stability.early_outcome(index);
    if (targets[index].kind == EntryKind::directory && early != nullptr &&
        early->kind == StabilityStatus::Kind::in_use) {
      in_use.add(targets[index].path);
    }
  }
  return in_use;
}

}  // namespace

RenameResult unstable_result(const ScanTarget& target, const StabilityStatus& status) {
  RenameResult result = planned_result(target);
  result.status = RenameStatus::failed;
  result.reason = status.reason();
  return result;
}

std::vector<RenameResult> run_targets(const std::vector<ScanTarget>& targets,
                                      const NormalizeOptions& options,
                                      const ResultCallback& after_each, const RunControl& control) {
  std::vector<RenameResult> results;
  if (options.dry_run) {
    results.reserve(targets.size());
    for (const auto& target : targets) {
      results.push_back(dry_run_result(target));
      if (after_each) after_each(results.back());
    }
    return results;
  }

  // Each result goes to its target's place at once; those never attempted are dropped at the end.
  results.resize(targets.size());
  std::vector<bool> attempted(targets.size());
  auto record = [&](size_t index, RenameResult result) {
    if (after_each) after_each(result);
    results[index] = std::move(result);
    attempted[index] = true;
  };
  StabilityOptions stability_options = rename_stability_options(options.stabilization_wait_ms);
  stability_options.quiet_period = control.quiet_period;

  std::vector<size_t> round(targets.size());
  for (size_t index = 0; index < targets.size(); ++index) round[index] = index;
  UnsettledPaths unsettled;
  for (int number = 0; !round.empty(); ++number) {
    const bool last_round = number >= control.changing_rounds;
    const BatchStability stability(targets, round, stability_options, control.open_folder,
                                   control.stop);
    if (stability.stopped()) break;
    const FoldersInUse in_use = folders_in_use(targets, round, stability);
    std::vector<size_t> deferred;
    UnsettledPaths later;
    EntryFolder folder(control.open_folder);
    bool stopped = false;
    for (size_t index : round) {
      if (control.stop != nullptr && control.stop->requested()) {
        stopped = true;
        break;
      }
      const ScanTarget& target = targets[index];
      const bool is_file = target.kind == EntryKind::file;
      StabilityStatus status;
      // A folder waits for everything in it that is not settled yet.
      if (in_use.holds(target.path)) {
        status = kInUse;
      } else if (!is_file &&
                 (later.any_inside(target.path) || unsettled.any_inside(target.path))) {
        status = StabilityStatus{StabilityStatus::Kind::changing, {}};
      } else {
        if (!stability.wait_for_turn(index)) {
          stopped = true;
          break;
        }
        folder.enter(target);
        if (folder.open_failure()) {
          record(index, open_failure_result(target, *folder.open_failure()));
          continue;
        }
        status = stability.check_now(index, folder);
      }
      if (status.is_unsettled() && !last_round) {
        deferred.push_back(index);
        later.add(target.path);
        continue;
      }
      if (status.is_unsettled()) unsettled.add(target.path);
      record(index, status.is_stable() ? rename_checked_target(target, folder)
                                       : unstable_result(target, status));
    }
    if (stopped) break;
    round = std::move(deferred);
  }

  size_t kept = 0;
  for (size_t index = 0; index < results.size(); ++index) {
    if (!attempted[index]) continue;
    if (kept != index) results[kept] = std::move(results[index]);
    ++kept;
  }
  results.resize(kept);
  return results;
}

}  // namespace daon::engine
