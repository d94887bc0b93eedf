#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "engine/settle/stability_status.h"

namespace daon::engine {

// What became of one target's turn in a round.
struct Attempt {
  enum class Kind {
    not_made,  // a stop came first
    deferred,  // still unsettled: it waits for a later round
    done,      // `result` is its outcome
  };
  Kind kind = Kind::not_made;
  StabilityStatus status;  // the stability outcome the attempt judged by
  RenameResult result;
};

// Makes the attempt of targets[index] through `folder`, the calling thread's own.
using AttemptMaker = std::function<Attempt(size_t index, EntryFolder& folder)>;

// Makes the attempts of a round's file targets on worker threads while the caller takes every
// outcome in plan order, so that results, progress and the log keep that order. The files of one
// folder are one worker's, one after another, as the names planned for that folder rely on; a
// folder target is left to the caller, who makes it once everything before it is taken. Files
// whose folder is renamed earlier in the round, or lies inside one renamed earlier, wait until
// the caller has taken that rename.
class RoundWorkers {
 public:
  // `round` lists indices into `targets` in plan order. `workers` threads, or unset: as many as
  // the round's size and the machine suit (none for a small round); with none, the caller makes
  // every attempt itself.
  RoundWorkers(const std::vector<ScanTarget>& targets, const std::vector<size_t>& round,
               std::optional<size_t> workers, const FolderOpener& opener, AttemptMaker attempt);
  ~RoundWorkers();
  RoundWorkers(const RoundWorkers&) = delete;
  RoundWorkers& operator=(const RoundWorkers&) = delete;

  // The attempt at round[position], once a worker has made it; nothing when it is the caller's
  // to make. Taking a position tells the workers that every earlier one is over.
  std::optional<Attempt> take(size_t position);

  // Hands out no more work and waits for the workers; then `take` gives what they made (an
  // attempt never made is not_made) without waiting.
  void halt();

 private:
  // A run of file targets that share a folder, at consecutive positions of the round.
  struct Group {
    size_t first = 0;
    size_t end = 0;
    // The group may start once every position before this one is taken (0: at once).
    size_t starts_after = 0;
  };
  static constexpr size_t kNoGroup = static_cast<size_t>(-1);

  void plan_groups(const std::vector<ScanTarget>& targets, const std::vector<size_t>& round);
  // Every attempt is the caller's.
  void leave_to_caller();
  void work(const FolderOpener& opener);
  // Marks the attempts at positions [from, to) as made.
  void publish(size_t from, size_t to);

  const std::vector<size_t>& round_;
  AttemptMaker attempt_;
  std::vector<Group> groups_;
  std::vector<size_t> group_of_;  // per position: its group, or kNoGroup for the caller's
  std::vector<Attempt> attempts_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> made_;      // per position, under mutex_
  size_t next_group_ = 0;       // under mutex_
  size_t taken_ = 0;            // positions before this one are over; under mutex_
  bool halted_ = false;         // under mutex_
  std::exception_ptr failure_;  // what a worker's attempt threw; under mutex_
  std::atomic<bool> halting_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace daon::engine
