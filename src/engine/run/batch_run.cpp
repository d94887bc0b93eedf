#include "engine/run/batch_run.h"

#include <unordered_set>

#include "engine/apply/rename.h"
#include "engine/run/round_workers.h"
#include "engine/settle/batch_stability.h"
#include "support/path_text.h"

namespace daon::engine {

RenameResult unstable_result(const ScanTarget& target, const StabilityStatus& status) {
  RenameResult result = planned_result(target);
  result.status = RenameStatus::failed;
  result.reason = status.reason();
  return result;
}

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
    bool held = false;
    for_each_key_up(path_key(path),
                    [&](std::string_view key) { held = held || keys_.contains(std::string(key)); });
    return held;
  }

 private:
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

// One run over its rounds: the results so far, and what is left unsettled.
class Rounds {
 public:
  Rounds(const std::vector<ScanTarget>& targets, const NormalizeOptions& options,
         const ResultCallback& after_each, const RunControl& control)
      : targets_(targets),
        after_each_(after_each),
        control_(control),
        stability_options_(rename_stability_options(options.stabilization_wait_ms)),
        results_(targets.size()),
        attempted_(targets.size()) {
    stability_options_.quiet_period = control.quiet_period;
  }

  std::vector<RenameResult> run() && {
    std::vector<size_t> round(targets_.size());
    for (size_t index = 0; index < targets_.size(); ++index) round[index] = index;
    for (int number = 0; !round.empty(); ++number) {
      auto deferred = run_round(round, number >= control_.changing_rounds);
      if (!deferred) break;
      round = std::move(*deferred);
    }
    // Those never attempted are dropped.
    size_t kept = 0;
    for (size_t index = 0; index < results_.size(); ++index) {
      if (!attempted_[index]) continue;
      if (kept != index) results_[kept] = std::move(results_[index]);
      ++kept;
    }
    results_.resize(kept);
    return std::move(results_);
  }

 private:
  struct Round {
    const BatchStability& stability;
    const FoldersInUse& in_use;
    bool last;
    UnsettledPaths deferred_paths;
  };

  // Carries out one round in plan order; the targets left for the next, or nothing when a stop
  // came.
  std::optional<std::vector<size_t>> run_round(const std::vector<size_t>& indices, bool last) {
    const BatchStability stability(targets_, indices, stability_options_, control_.open_folder,
                                   control_.stop);
    if (stability.stopped()) return std::nullopt;
    const FoldersInUse in_use = folders_in_use(targets_, indices, stability);
    Round round{stability, in_use, last, {}};
    std::vector<size_t> deferred;
    RoundWorkers pool(
        targets_, indices, control_.workers, control_.open_folder,
        [&](size_t index, EntryFolder& folder) { return attempt(index, folder, round); });
    EntryFolder folder(control_.open_folder);
    for (size_t position = 0; position < indices.size(); ++position) {
      const size_t index = indices[position];
      std::optional<Attempt> made = pool.take(position);
      if (!made) made = attempt(index, folder, round);
      switch (made->kind) {
        case Attempt::Kind::deferred:
          deferred.push_back(index);
          round.deferred_paths.add(targets_[index].path);
          break;
        case Attempt::Kind::done:
          if (made->status.is_unsettled()) unsettled_.add(targets_[index].path);
          record(index, std::move(made->result));
          break;
        case Attempt::Kind::not_made:
          // Stopped: what the workers renamed meanwhile is still told of.
          pool.halt();
          for (++position; position < indices.size(); ++position) {
            made = pool.take(position);
            if (made && made->kind == Attempt::Kind::done) {
              record(indices[position], std::move(made->result));
            }
          }
          return std::nullopt;
      }
    }
    return deferred;
  }

  // The attempt of targets[index] in `round`. Files may be attempted on workers' threads; folders
  // only on the run's own, once everything before them is taken in, as their check reads what
  // is unsettled so far.
  Attempt attempt(size_t index, EntryFolder& folder, const Round& round) const {
    if (control_.stop != nullptr && control_.stop->requested()) return Attempt{};
    const ScanTarget& target = targets_[index];
    StabilityStatus status;
    // A folder waits for everything in it that is not settled yet.
    if (round.in_use.holds(target.path)) {
      status = kInUse;
    } else if (target.kind != EntryKind::file && (round.deferred_paths.any_inside(target.path) ||
                                                  unsettled_.any_inside(target.path))) {
      status = StabilityStatus{StabilityStatus::Kind::changing, {}};
    } else {
      if (!round.stability.wait_for_turn(index)) return Attempt{};
      folder.enter(target);
      if (folder.open_failure()) {
        return Attempt{
            Attempt::Kind::done, {}, open_failure_result(target, *folder.open_failure())};
      }
      status = round.stability.check_now(index, folder);
    }
    if (status.is_unsettled() && !round.last) return Attempt{Attempt::Kind::deferred, status, {}};
    RenameResult result = status.is_stable() ? rename_checked_target(target, folder)
                                             : unstable_result(target, status);
    return Attempt{Attempt::Kind::done, status, std::move(result)};
  }

  void record(size_t index, RenameResult result) {
    if (after_each_) after_each_(result);
    results_[index] = std::move(result);
    attempted_[index] = true;
  }

  const std::vector<ScanTarget>& targets_;
  const ResultCallback& after_each_;
  const RunControl& control_;
  StabilityOptions stability_options_;
  std::vector<RenameResult> results_;  // at their targets' places
  std::vector<bool> attempted_;
  UnsettledPaths unsettled_;  // left unsettled by a last round
};

}  // namespace

std::vector<RenameResult> run_targets(const std::vector<ScanTarget>& targets,
                                      const NormalizeOptions& options,
                                      const ResultCallback& after_each, const RunControl& control) {
  if (!options.dry_run) return Rounds(targets, options, after_each, control).run();
  std::vector<RenameResult> results;
  results.reserve(targets.size());
  for (const auto& target : targets) {
    results.push_back(dry_run_result(target));
    if (after_each) after_each(results.back());
  }
  return results;
}

}  // namespace daon::engine
