#include "watcher/watch_loop.h"

#include <chrono>

#include "support/path_text.h"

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
  return std::visit(
      Overloaded{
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
                     RenameWork& work, EventSink& events, Diagnostics diagnostics)
    : setup_(std::move(setup)),
      timings_(timings),
      clock_(clock),
      work_(work),
      events_(events),
      diagnostics_(std::move(diagnostics)),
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
  if (sweep_due()) sweep();
}

bool WatchLoop::recently_handled_now(const std::string& path) {
  recently_handled_.drop_older_than(clock_.now(), timings_.recent_expiry);
  return recently_handled_.contains(path);
}

void WatchLoop::queue_paths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (recently_handled_now(path)) continue;
    // Every new event restarts the path's quiet period.
    pending_.set(path, clock_.now());
  }
}

void WatchLoop::process_quiet_paths() {
  const std::vector<std::string> quiet =
      pending_.take_older_than(clock_.now(), timings_.quiet_period);
  const engine::NormalizeOptions options{setup_.stabilization_wait_ms, true, false};
  for (const auto& path : quiet) {
    if (recently_handled_now(path)) continue;
    auto outcomes = work_.normalize_path(path, options);
    if (!outcomes) {
      diagnostics_("failed to normalize watched path " + display_path(path) + ": " +
                   outcomes.error());
      continue;
    }
    handle_results(*outcomes);
  }
}

bool WatchLoop::sweep_due() const {
  if (rescan_requested_) return true;
  const auto since_last = elapsed_between(last_sweep_, clock_.now());
  return std::chrono::duration_cast<std::chrono::seconds>(since_last) >= timings_.sweep_interval;
}

void WatchLoop::sweep() {
  rescan_requested_ = false;
  for (const auto& folder : setup_.folders) {
    const engine::NormalizeOptions options{setup_.stabilization_wait_ms, folder.recursive, false};
    auto outcomes = work_.sweep_directory(
        folder.path, options, [&](const engine::SkippedEntry& unreadable) {
          if (!unreadable_reported_.insert(unreadable.path).second) return;
          diagnostics_("skipped unreadable folder " + display_path(unreadable.path) + ": " +
                       unreadable.reason);
        });
    if (!outcomes) {
      diagnostics_("failed to sweep watched folder " + display_path(folder.path) + ": " +
                   outcomes.error());
      continue;
    }
    handle_results(*outcomes);
  }
  last_sweep_ = clock_.now();
}

void WatchLoop::handle_results(const std::vector<engine::RenameResult>& outcomes) {
  if (outcomes.empty()) return;
  const TimePoint now = clock_.now();
  for (const auto& outcome : outcomes) {
    if (outcome.final_path) recently_handled_.set(*outcome.final_path, now);
    recently_handled_.set(outcome.original_path, now);
  }
  if (auto appended = work_.append_log(setup_.log_path, outcomes); !appended) {
    diagnostics_("failed to append watch log: " + appended.error());
  }
  events_.emit(kWatcherResultsEvent, engine::to_json(outcomes));
}

}  // namespace daon::watcher
