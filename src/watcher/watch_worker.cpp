#include "watcher/watch_worker.h"

#include <exception>

#include "support/path_text.h"
#include "watcher/share_kind.h"

namespace daon::watcher {

namespace {

// Reports taken in one turn before the due work is looked at: a burst of events costs a look at
// the pending paths per thousands of events rather than per event, and a stream that never ends
// still leaves the due work and the sweeps their turn.
constexpr int kReportsPerTurn = 4096;

}  // namespace

void run_watch_loop(WatchLoop& loop, WorkerInbox& inbox,
                    std::chrono::milliseconds receive_timeout) {
  for (;;) {
    if (inbox.stop_requested()) return;
    auto report = inbox.receive_for(receive_timeout);
    // A stop that cut the wait short ends the loop before any more work.
    if (inbox.stop_requested()) return;
    for (int taken = 0; report && taken < kReportsPerTurn; ++taken) {
      loop.receive(*report);
      if (taken + 1 < kReportsPerTurn) report = inbox.receive_for(std::chrono::milliseconds(0));
    }
    if (inbox.stop_requested()) return;
    loop.run_due_work();
  }
}

namespace {

void run_worker(WorkerSetup& setup, const std::shared_ptr<WorkerInbox>& inbox,
                std::promise<void>& ready) {
  auto watcher =
      setup.create_watcher([inbox](WatcherReport report) { inbox->post(std::move(report)); });
  if (!watcher) {
    setup.diagnostics("failed to create watcher: " + watcher.error());
    return;
  }
  const engine::StopSignal& stop = inbox->stop_signal();
  const std::vector<state::WatchFolder> folders = setup.loop.folders;
  SteadyClock clock;
  WatchLoop loop(std::move(setup.loop), setup.timings, clock, *setup.work, *setup.events,
                 setup.diagnostics, &stop);
  // A stop during the registration of a large tree ends it between two folders. A share is
  // watched for the changes made through this machine's own mount, and polled for those made
  // elsewhere, which reach no inotify event: its first poll, once the watches are in place, finds
  // what arrived while they were set.
  for (const auto& folder : folders) {
    if (stop.requested()) break;
    if (auto watched = (*watcher)->watch(folder.path, folder.recursive, &stop); !watched) {
      setup.diagnostics("failed to watch " + display_path(folder.path) + ": " + watched.error());
    }
    if (auto share = polled_file_system_of(folder.path)) {
      loop.poll_tree(folder.path, folder.recursive, share);
    }
  }
  ready.set_value();
  if (stop.requested()) return;

  run_watch_loop(loop, *inbox, setup.timings.receive_timeout);
  watcher->reset();
}

}  // namespace

void run_watch_worker(WorkerSetup setup, std::shared_ptr<WorkerInbox> inbox,
                      std::promise<void> ready) {
  // An exception would end the process from a thread; the worker ends instead and says why.
  try {
    run_worker(setup, inbox, ready);
  } catch (const std::exception& error) {
    setup.diagnostics(std::string("watch error: ") + error.what());
  } catch (...) {
    setup.diagnostics("watch error: the watch worker ended abnormally");
  }
}

}  // namespace daon::watcher
