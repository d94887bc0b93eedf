#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "engine/records.h"
#include "engine/stop_signal.h"
#include "state/settings.h"
#include "support/event_sink.h"
#include "watcher/clock.h"
#include "watcher/folder_poll.h"
#include "watcher/fs_events.h"
#include "watcher/path_table.h"
#include "watcher/rename_work.h"
#include "watcher/watch_timings.h"

namespace daon::watcher {

inline constexpr std::string_view kWatcherResultsEvent = "watcher-results";

// The reason of the failed result that tells, once per run, of a composed name whose decomposed
// spelling keeps coming back.
extern const std::string kComesBackReason;

// Creations and changes lead to work; access, removal and anything else do not.
bool is_handled_kind(FsEventKind kind);

// What one report of the event source asks of the loop.
struct QueuePaths {
  std::vector<std::string> paths;
  bool operator==(const QueuePaths&) const = default;
};
struct PrintLine {
  std::string line;
  bool operator==(const PrintLine&) const = default;
};
struct SweepNow {
  std::optional<std::string> line;  // printed first, when present
  std::string folder;               // the one watched folder to sweep; every one when empty
  bool operator==(const SweepNow&) const = default;
};
struct PollTree {
  std::string folder;
  bool recursive = false;
  std::string share;  // the file system of a share; empty for a folder beyond the watch limit
  bool operator==(const PollTree&) const = default;
};
struct IgnoreReport {
  bool operator==(const IgnoreReport&) const = default;
};
using ReportAction = std::variant<IgnoreReport, QueuePaths, PrintLine, SweepNow, PollTree>;

// Pure: the paths of a handled event that name an entry (not a root, not ending in ".."), the
// diagnostic of an error, a rescan, or a folder to poll.
ReportAction translate_report(const WatcherReport& report);

struct WatchLoopSetup {
  std::vector<state::WatchFolder> folders;
  std::string log_path;
  uint64_t stabilization_wait_ms = 3000;
};

// The decisions of the watch worker, one step at a time: paths wait in the pending table until
// they and everything below them are quiet, then go as one batch; a file still changing or in use
// goes back to the table (a folder in use holds everything inside it); outcomes keep their paths
// in the recently handled table so that the worker's own renames are not taken for news; every
// watched folder is swept now and then (as `WatchTimings::sweeps` paces it, and at once when
// events were lost), leaving alone what is pending; and the folders no event tells about are
// polled, their new names queued as events are. A stop ends any wait of the work at once.
class WatchLoop {
 public:
  WatchLoop(WatchLoopSetup setup, WatchTimings timings, const MonotonicClock& clock,
            RenameWork& work, EventSink& events, Diagnostics diagnostics,
            const engine::StopSignal* stop = nullptr);

  // One report received from the event source.
  void receive(const WatcherReport& report);

  // Processes the paths that have been quiet long enough, then sweeps when a sweep is due.
  void run_due_work();

  // The paths due now: quiet for the quiet period, with nothing below them that is not.
  std::vector<std::string> due_paths() const;

  // Records, logs and announces one batch of outcomes.
  void handle_results(const std::vector<engine::RenameResult>& outcomes);

  // Polls `folder` (and with `recursive` everything below it) instead of watching it: a watched
  // folder on a file system named `share` (see share_kind.h), which sweeps then leave to the
  // polls and which is announced with its pace, or a folder the event source could not watch.
  void poll_tree(const std::string& folder, bool recursive,
                 std::optional<std::string_view> share = std::nullopt);

  const PathTable& pending() const { return pending_; }
  const PathTable& recently_handled() const { return recently_handled_; }

 private:
  void queue_paths(const std::vector<std::string>& paths);
  // Whether a folder above a path is due now (and covers the path), pending but not due (and
  // the path waits for it), or neither. `folders` keeps the answers, by path key.
  enum class FolderTurn { none, due, waits };
  FolderTurn turn_of_folder_above(const std::string& path, TimePoint now,
                                  std::unordered_map<std::string, FolderTurn>& folders) const;
  void process_quiet_paths();
  bool sweep_due() const;
  void sweep();
  bool poll_due() const;
  void poll();
  void take_findings(PollFindings found);
  // Re-queues what is still changing, drops what is gone, and handles the rest.
  void take_outcomes(std::vector<engine::RenameResult> outcomes);
  bool stopped() const { return stop_ != nullptr && stop_->requested(); }
  // Whether `path` is a decomposed name this run composed not long ago, back again: a program
  // still writes by the old path, and a rename would only split its file. Such a path is left
  // alone; the first time, it is kept for report_comebacks.
  bool comes_back(const std::string& path);
  // Tells each path comes_back kept, once per run: on standard error and as a failed result.
  void report_comebacks();
  // Forgets the renames remembered longer than needed, at most once per recent expiry and also
  // when no new batch comes, and then gives the heap's free pages back once nothing is pending.
  void forget_old_renames();

  WatchLoopSetup setup_;
  WatchTimings timings_;
  const MonotonicClock& clock_;
  RenameWork& work_;
  EventSink& events_;
  Diagnostics diagnostics_;
  const engine::StopSignal* stop_;

  PathTable pending_;
  PathTable recently_handled_;
  TimePoint last_sweep_;
  Duration sweep_pause_;  // after the last sweep, as the sweeps' pace asks
  bool rescan_requested_ = false;
  std::set<std::string> rescan_folders_;  // sweeps of single folders asked for meanwhile
  std::set<std::string> sweep_failed_;    // folders whose last sweep failed, reported once
  // Decomposed folders a sweep found unreadable: logged once per run, not at every sweep
  // (by their composed path, so that composing a folder above does not log them again).
  std::set<std::string> inaccessible_logged_;
  FolderPoll polled_;
  // Folders that polls look after, not sweeps (watched shares, shares mounted inside), by path_key.
  std::set<std::string> polled_instead_;
  TimePoint last_poll_;
  Duration poll_pause_;
  bool log_behind_ = false;  // the last append failed; the log may keep entries to write
  // Subfolders a walk left alone (unreadable, a working tree, too deep) already reported in this
  // run, by their composed path: each is told once, not every sweep.
  std::set<std::string> unreadable_reported_;
  // The path keys of pending folders whose last outcome was InUse: they hold what is inside them
  // with no limit of time.
  std::unordered_set<std::string> in_use_folders_;
  // The original paths of the renames of the last minutes, and the comebacks told so far.
  PathTable composed_;
  std::unordered_set<std::string> comebacks_told_;
  std::vector<std::string> comebacks_;
  TimePoint last_forgotten_;
  bool heap_to_give_back_ = false;  // work or forgetting has freed memory since the last time
};

}  // namespace daon::watcher
