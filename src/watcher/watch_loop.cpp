#include "watcher/watch_loop.h"

#include <chrono>
#include <unordered_map>

#include "engine/plan/names.h"
#include "support/fs.h"
#include "support/path_text.h"
#include "watcher/rename_work.h"

namespace daon::watcher {

namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// How long a name this run composed is remembered: its decomposed spelling coming back within
// that time tells of a program still writing by the old path.
constexpr std::chrono::minutes kComposedMemory{10};

bool is_renamed(const engine::RenameResult& result) {
  return result.status == engine::RenameStatus::success ||
         result.status == engine::RenameStatus::collision;
}

}  // namespace

const std::string kComesBackReason =
    "a program keeps re-creating it under its decomposed name: left alone";

bool is_handled_kind(FsEventKind kind) {
  return kind == FsEventKind::creation || kind == FsEventKind::change;
}

ReportAction translate_report(const WatcherReport& report) {
  return std::visit(Overloaded{
                        [](const FsEvent& event) -> ReportAction {
                          if (!is_handled_kind(event.kind)) return IgnoreReport{};
                          QueuePaths queue;
                          for (const auto& path : event.paths) {
                            if (!file_name(path).empty()) queue.paths.push_back(path);
                          }
                          if (queue.paths.empty()) return IgnoreReport{};
                          return queue;
                        },
                        [](const WatcherError& error) -> ReportAction {
                          return PrintLine{"watch error: " + error.text};
                        },
                        [](const RescanRequest& request) -> ReportAction {
                          if (request.reason.empty()) return SweepNow{};
                          return SweepNow{"watch error: " + request.reason};
                        },
                    },
                    report);
}

WatchLoop::WatchLoop(WatchLoopSetup setup, WatchTimings timings, const MonotonicClock& clock,
                     RenameWork& work, EventSink& events, Diagnostics diagnostics,
                     const engine::StopSignal* stop)
    : setup_(std::move(setup)),
      timings_(timings),
      clock_(clock),
      work_(work),
      events_(events),
      diagnostics_(std::move(diagnostics)),
      stop_(stop),
      last_sweep_(clock.now()) {}

void WatchLoop::receive(const WatcherReport& report) {
  std::visit(Overloaded{
                 [](const IgnoreReport&) {},
                 [&](const QueuePaths& queue) { queue_paths(queue.paths); },
                 [&](const PrintLine& print) { diagnostics_(print.line); },
                 [&](const SweepNow& sweep) {
                   if (sweep.line) diagnostics_(*sweep.line);
                   rescan_requested_ = true;
                 },
             },
             translate_report(report));
}

void WatchLoop::run_due_work() {
  process_quiet_paths();
  if (!stopped() && sweep_due()) sweep();
}

void WatchLoop::queue_paths(const std::vector<std::string>& paths) {
  const TimePoint now = clock_.now();
  // Expired entries are dropped with each batch of outcomes, not here: a burst brings thousands
  // of events, the worker's own renames as many again.
  for (const auto& path : paths) {
    if (recently_handled_.contains_younger_than(path, now, timings_.recent_expiry)) continue;
    // Every new event restarts the path's quiet period.
    pending_.set(path, now);
  }
}

std::vector<std::string> WatchLoop::due_paths() const {
  const TimePoint now = clock_.now();
  // Entries set after this instant have not been quiet for the whole period.
  const TimePoint still_busy = now - timings_.quiet_period + Duration(1);
  // Paths come in component order: a folder is decided before what is inside it.
  std::unordered_map<std::string, FolderTurn> folders;
  std::vector<std::string> due;
  for (auto& path : pending_.older_than(now, timings_.quiet_period)) {
    const FolderTurn turn = turn_of_folder_above(path, now, folders);
    if (turn == FolderTurn::waits) continue;
    // A folder waits until nothing below it has had an event for the quiet period.
    if (turn == FolderTurn::none && pending_.has_below_since(path, still_busy)) continue;
    if (turn == FolderTurn::none) folders.emplace(path_key(path), FolderTurn::due);
    due.push_back(std::move(path));
  }
  return due;
}

WatchLoop::FolderTurn WatchLoop::turn_of_folder_above(
    const std::string& path, TimePoint now,
    std::unordered_map<std::string, FolderTurn>& folders) const {
  if (!has_parent(path)) return FolderTurn::none;
  const std::string parent = parent_path(path);
  if (parent.empty() || parent == path) return FolderTurn::none;
  const std::string key = path_key(parent);
  if (auto known = folders.find(key); known != folders.end()) return known->second;
  FolderTurn turn = turn_of_folder_above(parent, now, folders);
  // A folder pending for less than the hold is handled as a whole, with everything in it; beyond
  // that (a writer inside it that never stops) what else is in it goes on its own. A folder in
  // use (a copier filling it, a program working in it) holds everything in it however long.
  if (turn == FolderTurn::none && pending_.contains(parent) &&
      (in_use_folders_.contains(key) ||
       pending_.contains_younger_than(parent, now, timings_.pending_folder_hold))) {
    turn = FolderTurn::waits;
  }
  folders.emplace(key, turn);
  return turn;
}

void WatchLoop::process_quiet_paths() {
  std::vector<std::string> due = due_paths();
  if (due.empty()) return;
  recently_handled_.drop_older_than(clock_.now(), timings_.recent_expiry);
  std::vector<std::string> batch;
  for (auto& path : due) {
    pending_.erase(path);
    if (recently_handled_.contains(path) || comes_back(path)) continue;
    batch.push_back(std::move(path));
  }
  report_comebacks();
  if (batch.empty()) return;
  WatchOutcome outcome =
      work_.normalize_paths(batch, setup_.folders, setup_.stabilization_wait_ms, stop_);
  for (const auto& line : outcome.failures) diagnostics_(line);
  take_outcomes(std::move(outcome.results));
}

bool WatchLoop::sweep_due() const {
  if (rescan_requested_) return true;
  const auto since_last = elapsed_between(last_sweep_, clock_.now());
  return std::chrono::duration_cast<std::chrono::seconds>(since_last) >= timings_.sweep_interval;
}

void WatchLoop::sweep() {
  rescan_requested_ = false;
  // Entries that found no room on the disk are written as soon as there is room again.
  if (log_behind_) log_behind_ = !work_.append_log(setup_.log_path, {});
  // What is pending is left to its own turn, once it and everything below it are quiet.
  // So is a name this run composed that a program keeps re-creating under its old spelling.
  const SkipPath skip = [this](const std::string& path) {
    return pending_.contains(path) || pending_.has_below(path) || comes_back(path);
  };
  for (const auto& folder : setup_.folders) {
    if (stopped()) return;
    const UnreadableFolder unreadable = [&](const engine::SkippedEntry& skipped) {
      if (!unreadable_reported_.insert(skipped.path).second) return;
      const std::string what = skipped.why == engine::SkippedEntry::Why::unreadable_folder
                                   ? "skipped unreadable folder "
                                   : "skipped folder ";
      diagnostics_(what + display_path(skipped.path) + ": " + skipped.reason);
    };
    auto outcomes =
        work_.sweep_folder(folder, setup_.stabilization_wait_ms, skip, unreadable, stop_);
    if (!outcomes) {
      diagnostics_("failed to sweep watched folder " + display_path(folder.path) + ": " +
                   outcomes.error());
      continue;
    }
    take_outcomes(std::move(*outcomes));
  }
  report_comebacks();
  last_sweep_ = clock_.now();
}

void WatchLoop::take_outcomes(std::vector<engine::RenameResult> outcomes) {
  const TimePoint now = clock_.now();
  std::vector<engine::RenameResult> handled;
  handled.reserve(outcomes.size());
  for (auto& outcome : outcomes) {
    const bool failed = outcome.status == engine::RenameStatus::failed;
    const bool in_use = failed && outcome.reason == "InUse";
    if (outcome.kind == engine::EntryKind::directory) {
      if (in_use) {
        in_use_folders_.insert(path_key(outcome.original_path));
      } else {
        in_use_folders_.erase(path_key(outcome.original_path));
      }
    }
    if (in_use || (failed && outcome.reason == "Changing")) {
      // Left for later: a program still writes it, holds it open or works in it.
      pending_.set(outcome.original_path, now);
    } else if (failed && outcome.reason == "Missing") {
      // Renamed or moved away before its turn: its events tell where it went.
    } else {
      handled.push_back(std::move(outcome));
    }
  }
  handle_results(handled);
}

void WatchLoop::handle_results(const std::vector<engine::RenameResult>& outcomes) {
  if (outcomes.empty()) return;
  const TimePoint now = clock_.now();
  recently_handled_.drop_older_than(now, timings_.recent_expiry);
  composed_.drop_older_than(now, kComposedMemory);
  for (const auto& outcome : outcomes) {
    if (outcome.final_path) recently_handled_.set(*outcome.final_path, now);
    recently_handled_.set(outcome.original_path, now);
    if (is_renamed(outcome)) composed_.set(outcome.original_path, now);
  }
  auto appended = work_.append_log(setup_.log_path, outcomes);
  log_behind_ = !appended;
  if (!appended) diagnostics_("failed to append watch log: " + appended.error());
  events_.emit(kWatcherResultsEvent, engine::to_json(outcomes));
}

}  // namespace daon::watcher

namespace daon::watcher {

bool WatchLoop::comes_back(const std::string& path) {
  if (!composed_.contains(path)) return false;
  if (comebacks_told_.insert(path_key(path)).second) comebacks_.push_back(path);
  return true;
}

void WatchLoop::report_comebacks() {
  if (comebacks_.empty()) return;
  std::vector<engine::RenameResult> results;
  for (auto& path : comebacks_) {
    auto info = fs::stat_path(path, fs::Links::no_follow);
    if (!info) {
      comebacks_told_.erase(path_key(path));  // gone again: told when it is back
      continue;
    }
    diagnostics_("left alone " + display_path(path) + ": " + kComesBackReason);
    engine::RenameResult result;
    result.status = engine::RenameStatus::failed;
    result.kind = info->type == fs::FileType::directory ? engine::EntryKind::directory
                                                         : engine::EntryKind::file;
    result.original_path = path;
    result.original_name = std::string(file_name(path));
    result.final_name = is_valid_utf8(result.original_name)
                            ? engine::to_nfc(result.original_name)
                            : result.original_name;
    result.reason = kComesBackReason;
    results.push_back(std::move(result));
  }
  comebacks_.clear();
  handle_results(results);
}

}  // namespace daon::watcher
