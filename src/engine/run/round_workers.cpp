/*
 * Splits a round into runs of neighbouring files that share a folder and has worker threads make
 * their attempts, while the caller collects the outcomes by position. The runs are planned before
 * a thread starts, so workers read the plan without a lock. One mutex and condition variable serve
 * both directions: workers publish finished attempts, and the caller's rising position releases
 * runs that wait for earlier ones.
 */
#include "engine/run/round_workers.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "support/path_text.h"

namespace daon::engine {

namespace {

// Attempts a worker makes before the caller may take them: one wake-up per few dozen renames.
constexpr size_t kPublishEvery = 32;
// Below this many files a round is over before threads would pay for themselves.
constexpr size_t kFilesForWorkers = 256;
constexpr size_t kMostWorkers = 4;

// How many threads suit a round of `files` file targets in `groups` runs of one folder each.
size_t suited_workers(size_t files, size_t groups) {
  // This may be 0 when the system cannot tell, which also gives no workers. With 8 cores, 3 groups
  // get 3 threads and 10 groups get 4.
  const size_t cores = std::thread::hardware_concurrency();
  if (files < kFilesForWorkers || groups < 2 || cores < 2) return 0;
  return std::min({cores, kMostWorkers, groups});
}

}  // namespace

RoundWorkers::RoundWorkers(const std::vector<ScanTarget>& targets, const std::vector<size_t>& round,
                           std::optional<size_t> workers, const FolderOpener& opener,
                           AttemptMaker attempt)
    : round_(round), attempt_(std::move(attempt)), group_of_(round.size(), kNoGroup) {
  const size_t files =
      static_cast<size_t>(std::count_if(round.begin(), round.end(), [&](size_t index) {
        return targets[index].kind == EntryKind::file;
      }));
  // An unset count does not equal 0, so only an explicit 0 matches. Returning here leaves groups_
  // empty, and `take` then hands every position back.
  if (workers == 0 || (!workers && files < kFilesForWorkers)) return;
  plan_groups(targets, round);
  const size_t count = workers.value_or(suited_workers(files, groups_.size()));
  if (count == 0 || groups_.empty()) {
    leave_to_caller();
    return;
  }
  // Sized before a thread starts: workers write attempts_ by position without the lock, and a
  // later resize would move the elements under them.
  attempts_.resize(round.size());
  made_.resize(round.size());
  workers_.reserve(count);
  for (size_t number = 0; number < count; ++number) {
    try {
      workers_.emplace_back([this, &opener] { work(opener); });
    } catch (const std::system_error&) {
      break;  // as many as the system gives; with none, the caller makes every attempt
    }
  }
  if (workers_.empty()) leave_to_caller();
}

void RoundWorkers::leave_to_caller() {
  groups_.clear();
  std::fill(group_of_.begin(), group_of_.end(), kNoGroup);
}

RoundWorkers::~RoundWorkers() { halt(); }

void RoundWorkers::plan_groups(const std::vector<ScanTarget>& targets,
                               const std::vector<size_t>& round) {
  // Per folder: the position after the last target in it so far, and after its own rename.
  std::unordered_map<std::string, size_t> after_last_inside;
  std::unordered_map<std::string, size_t> after_own_rename;
  for (size_t position = 0; position < round.size();) {
    const ScanTarget& target = targets[round[position]];
    const std::string parent = path_key(target.parent_path);
    if (target.kind != EntryKind::file) {
      after_own_rename[path_key(target.path)] = position + 1;
      after_last_inside[parent] = position + 1;
      ++position;
      continue;
    }
    Group group{.first = position};
    while (position < round.size() && targets[round[position]].kind == EntryKind::file &&
           targets[round[position]].parent_path == target.parent_path) {
      group_of_[position] = groups_.size();
      ++position;
    }
    group.end = position;
    // Another target can split one folder's files into two runs, which different workers may
    // claim. With files at 0 to 2, a folder target of the same parent at 3 and files from 4, the
    // second run gets starts_after 4.
    if (auto found = after_last_inside.find(parent); found != after_last_inside.end()) {
      group.starts_after = found->second;
    }
    for_each_key_up(parent, [&](std::string_view folder) {
      if (auto found = after_own_rename.find(std::string(folder));
          found != after_own_rename.end()) {
        group.starts_after = std::max(group.starts_after, found->second);
      }
    });
    after_last_inside[parent] = group.end;
    groups_.push_back(group);
  }
}

void RoundWorkers::work(const FolderOpener& opener) {
  EntryFolder folder(opener);
  for (;;) {
    Group group;
    {
      std::unique_lock lock(mutex_);
      if (halted_ || failure_ || next_group_ >= groups_.size()) return;
      group = groups_[next_group_++];
      // Runs are claimed in plan order and starts_after never exceeds a run's own first position,
      // so what it waits for depends only on earlier positions.
      changed_.wait(lock, [&] { return halted_ || failure_ || taken_ >= group.starts_after; });
      if (halted_ || failure_) return;
    }
    size_t unpublished = group.first;
    for (size_t position = group.first; position < group.end; ++position) {
      if (halting_) break;
      try {
        attempts_[position] = attempt_(round_[position], folder);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      // A run of 70 files is published after 32, after 64, and the last 6 below.
      if (position + 1 - unpublished >= kPublishEvery) {
        publish(unpublished, position + 1);
        unpublished = position + 1;
      }
    }
    // After a halt this also marks positions never attempted; their default Attempt reads
    // not_made.
    publish(unpublished, group.end);
  }
}

// The mutex also makes the attempts, written without it, visible to the caller.
void RoundWorkers::publish(size_t from, size_t to) {
  const std::lock_guard lock(mutex_);
  for (size_t position = from; position < to; ++position) made_[position] = true;
  changed_.notify_all();
}

std::optional<Attempt> RoundWorkers::take(size_t position) {
  if (groups_.empty()) return std::nullopt;
  std::unique_lock lock(mutex_);
  if (position > taken_) {
    taken_ = position;
    changed_.notify_all();
  }
  if (group_of_[position] == kNoGroup) return std::nullopt;
  changed_.wait(lock, [&] { return made_[position] || halted_ || failure_; });
  // Checked before made_, so a failure is thrown even for a position already made.
  if (failure_) std::rethrow_exception(failure_);
  if (!made_[position]) return Attempt{};
  return std::move(attempts_[position]);
}

void RoundWorkers::halt() {
  {
    const std::lock_guard lock(mutex_);
    halted_ = true;
    changed_.notify_all();
  }
  halting_ = true;
  // Joined with the mutex released, because a worker needs it to publish before it can end.
  workers_.clear();  // joins
}

}  // namespace daon::engine
