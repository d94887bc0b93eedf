#include "watcher/watch_loop.h"

#include <chrono>
#include <unordered_map>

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

}  // namespace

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
  // that (a writer inside it that never stops) what else is in it goes on its own.
  if (turn == FolderTurn::none &&
      pending_.contains_younger_than(parent, now, timings_.pending_folder_hold)) {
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
    if (!recently_handled_.contains(path)) batch.push_back(std::move(path));
  }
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
  const SkipPath skip = [this](const std::string& path) {
    return pending_.contains(path) || pending_.has_below(path);
  };
  for (const auto& folder : setup_.folders) {
    if (stopped()) return;
    const UnreadableFolder unreadable = [&](const engine::SkippedEntry& skipped) {
      if (!unreadable_reported_.insert(skipped.path).second) return;
      diagnostics_("skipped unreadable folder " + display_path(skipped.path) + ": " +
                   skipped.reason);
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
  last_sweep_ = clock_.now();
}

void WatchLoop::take_outcomes(std::vector<engine::RenameResult> outcomes) {
  const TimePoint now = clock_.now();
  std::vector<engine::RenameResult> handled;
  handled.reserve(outcomes.size());
  for (auto& outcome : outcomes) {
    if (outcome.status == engine::RenameStatus::failed && outcome.reason == "Changing") {
      pending_.set(outcome.original_path, now);
    } else if (outcome.status == engine::RenameStatus::failed && outcome.reason == "Missing") {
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
  for (const auto& outcome : outcomes) {
    if (outcome.final_path) recently_handled_.set(*outcome.final_path, now);
    recently_handled_.set(outcome.original_path, now);
  }
  auto appended = work_.append_log(setup_.log_path, outcomes);
  log_behind_ = !appended;
  if (!appended) diagnostics_("failed to append watch log: " + appended.error());
  events_.emit(kWatcherResultsEvent, engine::to_json(outcomes));
}

}  // namespace daon::watcher
