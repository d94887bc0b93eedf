#include "watcher/watch_loop.h"

#include <chrono>
#include <utility>
#include <unordered_map>

#include "engine/plan/names.h"
#include "support/free_heap.h"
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

// A path as it reads once composed: a folder told of once is not told again under its new name
// when this run composes it or a folder above it.
std::string told_key(std::string_view path) {
  return path_key(is_valid_utf8(path) ? engine::to_nfc(path) : std::string(path));
}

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
                          if (request.reason.empty()) return SweepNow{{}, request.folder};
                          return SweepNow{"watch error: " + request.reason, request.folder};
                        },
                        [](const FolderToPoll& unwatched) -> ReportAction {
                          return PollTree{unwatched.path, unwatched.recursive,
                                          unwatched.share};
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
      last_sweep_(clock.now()),
      sweep_pause_(timings_.sweeps.floor),
      last_poll_(clock.now()),
      poll_pause_(timings_.polls.floor),
      last_forgotten_(clock.now()) {}

void WatchLoop::receive(const WatcherReport& report) {
  std::visit(Overloaded{
                 [](const IgnoreReport&) {},
                 [&](const QueuePaths& queue) { queue_paths(queue.paths); },
                 [&](const PrintLine& print) { diagnostics_(print.line); },
                 [&](const SweepNow& sweep) {
                   if (sweep.line) diagnostics_(*sweep.line);
                   if (sweep.folder.empty()) {
                     rescan_requested_ = true;
                   } else {
                     rescan_folders_.insert(sweep.folder);
                   }
                 },
                 [&](const PollTree& poll) {
                   if (poll.share.empty()) return poll_tree(poll.folder, poll.recursive);
                   poll_tree(poll.folder, poll.recursive, poll.share);
                 },
             },
             translate_report(report));
}

void WatchLoop::run_due_work() {
  process_quiet_paths();
  if (!stopped() && poll_due()) poll();
  if (!stopped() && sweep_due()) sweep();
  forget_old_renames();
}

void WatchLoop::forget_old_renames() {
  const TimePoint now = clock_.now();
  if (elapsed_between(last_forgotten_, now) < timings_.recent_expiry) return;
  last_forgotten_ = now;
  const size_t remembered = recently_handled_.size() + composed_.size();
  recently_handled_.drop_older_than(now, timings_.recent_expiry);
  composed_.drop_older_than(now, kComposedMemory);
  if (recently_handled_.size() + composed_.size() < remembered) heap_to_give_back_ = true;
  // A burst's tables, batches and results leave the heap large: once nothing is pending, its
  // free pages go back to the system.
  if (heap_to_give_back_ && pending_.empty()) {
    give_back_free_heap();
    heap_to_give_back_ = false;
  }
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
  if (rescan_requested_ || !rescan_folders_.empty()) return true;
  return elapsed_between(last_sweep_, clock_.now()) >= sweep_pause_;
}

void WatchLoop::sweep() {
  // Only the folders a rescan named, unless every folder is due.
  const bool every_folder =
      rescan_requested_ || elapsed_between(last_sweep_, clock_.now()) >= sweep_pause_;
  const std::set<std::string> named = std::exchange(rescan_folders_, {});
  rescan_requested_ = false;
  const Duration spent_before = clock_.thread_processor_time();
  // Entries that found no room on the disk are written as soon as there is room again.
  if (log_behind_) log_behind_ = !work_.append_log(setup_.log_path, {});
  // What is pending is left to its own turn, once it and everything below it are quiet.
  // So is a name this run composed that a program keeps re-creating under its old spelling.
  SweepLimits limits;
  limits.skip = [this](const std::string& path) {
    return pending_.contains(path) || pending_.has_below(path) || comes_back(path);
  };
  // A share mounted inside a watched folder is polled: the sweep does not walk it again.
  limits.looked_at_elsewhere = [this](std::string_view folder) {
    return polled_instead_.contains(path_key(folder));
  };
  for (const auto& folder : setup_.folders) {
    if (stopped()) return;
    if (!every_folder && !named.contains(folder.path)) continue;
    if (polled_instead_.contains(path_key(folder.path))) continue;
    limits.unreadable = [&](const engine::SkippedEntry& skipped) {
      if (!unreadable_reported_.insert(told_key(skipped.path)).second) return;
      const std::string what = skipped.why == engine::SkippedEntry::Why::unreadable_folder
                                   ? "skipped unreadable folder "
                                   : "skipped folder ";
      diagnostics_(what + display_path(skipped.path) + ": " + skipped.reason);
    };
    auto outcomes =
        work_.sweep_folder(folder, setup_.stabilization_wait_ms, limits, stop_);
    if (!outcomes) {
      // Told once until the folder can be swept again, not at every sweep.
      if (sweep_failed_.insert(folder.path).second) {
        diagnostics_("failed to sweep watched folder " + display_path(folder.path) + ": " +
                     outcomes.error());
      }
      continue;
    }
    sweep_failed_.erase(folder.path);
    // A decomposed folder that cannot be read fails alike at every sweep: logged once per run.
    std::erase_if(*outcomes, [this](const engine::RenameResult& outcome) {
      return outcome.status == engine::RenameStatus::failed &&
             outcome.reason && outcome.reason->starts_with("Inaccessible") &&
             !inaccessible_logged_.insert(told_key(outcome.original_path)).second;
    });
    take_outcomes(std::move(*outcomes));
  }
  report_comebacks();
  if (!every_folder) return;
  last_sweep_ = clock_.now();
  sweep_pause_ = timings_.sweeps.interval_after(clock_.thread_processor_time() - spent_before);
}

void WatchLoop::poll_tree(const std::string& folder, bool recursive,
                          std::optional<std::string_view> share) {
  PollFindings found;
  polled_.add_tree(folder, recursive, found, stop_);
  take_findings(std::move(found));
  if (!share) return;
  polled_instead_.insert(path_key(folder));
  // One look at once, to learn what a poll of this tree costs and say how often it comes.
  poll();
  diagnostics_("polling " + display_path(folder) + " (" + std::string(*share) +
               ": changes made elsewhere reach no event here): " +
               std::to_string(polled_.folder_count()) + " folders looked at every " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(poll_pause_).count()) +
               " s");
}

bool WatchLoop::poll_due() const {
  return !polled_.empty() && elapsed_between(last_poll_, clock_.now()) >= poll_pause_;
}

void WatchLoop::poll() {
  const TimePoint began = clock_.now();
  PollFindings found;
  polled_.poll(found, stop_);
  last_poll_ = clock_.now();
  poll_pause_ = timings_.polls.interval_after(elapsed_between(began, last_poll_));
  take_findings(std::move(found));
}

void WatchLoop::take_findings(PollFindings found) {
  for (const auto& unreadable : found.unreadable) {
    if (!unreadable_reported_.insert(told_key(unreadable.folder)).second) continue;
    diagnostics_("skipped unreadable folder " + display_path(unreadable.folder) + ": " +
                 unreadable.error);
  }
  // New names wait for their quiet period as the names events bring do.
  if (!found.names.empty()) queue_paths(found.names);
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
  heap_to_give_back_ = true;
  auto appended = work_.append_log(setup_.log_path, outcomes);
  log_behind_ = !appended;
  if (!appended) diagnostics_("failed to append watch log: " + appended.error());
  events_.emit(kWatcherResultsEvent, engine::to_json(outcomes));
}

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
