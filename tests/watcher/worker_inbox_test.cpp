/*
 * Checks the queue that carries reports to the thread running the watch loop: their order, the
 * timed wait and the stop request. The last test drives run_watch_loop on its own thread with an
 * inbox filled beforehand, and rename work that touches no disk.
 */
#include "watcher/worker_inbox.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/eventually.h"
#include "test_support.h"
#include "watcher/watch_worker.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;

TEST(WorkerInbox, HandsOnReportsFirstInFirstOut) {
  WorkerInbox inbox;
  inbox.post(FsEvent{FsEventKind::creation, {"/a"}});
  inbox.post(WatcherError{"b"});
  EXPECT_EQ(inbox.receive_for(0ms), WatcherReport(FsEvent{FsEventKind::creation, {"/a"}}));
  EXPECT_EQ(inbox.receive_for(0ms), WatcherReport(WatcherError{"b"}));
  // An empty inbox gives nullopt once the wait is over.
  EXPECT_EQ(inbox.receive_for(10ms), std::nullopt);
}

TEST(WorkerInbox, AStopCutsAWaitShort) {
  WorkerInbox inbox;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    inbox.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  // A stop gives the same nullopt as a wait that ran out; stop_requested() tells them apart.
  EXPECT_EQ(inbox.receive_for(std::chrono::hours(1)), std::nullopt);
  // A minute lies far above the 50 ms before the stop and far below the hour asked for, so a slow
  // machine still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
  EXPECT_TRUE(inbox.stop_requested());
  stopper.join();
}

// Answers each call with success and no results, so "/w" and "/log" need not exist.
class NoWork final : public RenameWork {
 public:
  WatchOutcome normalize_paths(const std::vector<std::string>&,
                               const std::vector<state::WatchFolder>&, uint64_t,
                               const engine::StopSignal*) override {
    return {};
  }
  Result<std::vector<engine::RenameResult>> sweep_folder(const state::WatchFolder&, uint64_t,
                                                         const SweepLimits&,
                                                         const engine::StopSignal*) override {
    return std::vector<engine::RenameResult>{};
  }
  Status append_log(const std::string&, const std::vector<engine::RenameResult>&) override {
    return {};
  }
};

TEST(RunWatchLoop, ReceivesReportsUntilStopped) {
  testing::TestClock clock;
  NoWork work;
  NullEventSink events;
  testing::RecordedLines lines;
  WatchLoop loop(WatchLoopSetup{{{"/w", true, true}}, "/log", 1000}, WatchTimings{}, clock, work,
                 events, lines.sink());
  WorkerInbox inbox;
  inbox.post(FsEvent{FsEventKind::creation, {"/w/a"}});
  inbox.post(WatcherError{"late"});

  std::thread worker([&] { run_watch_loop(loop, inbox, 20ms); });
  // The error was posted last and reports come out in order, so its line shows that the creation
  // was received too.
  ASSERT_TRUE(test::eventually([&] { return !lines.lines().empty(); }));
  inbox.request_stop();
  worker.join();
  // Read only after the join, when the worker no longer touches the loop. The test clock was never
  // advanced, so the path is still waiting.
  EXPECT_TRUE(loop.pending().contains("/w/a"));
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"watch error: late"});
}

}  // namespace
}  // namespace daon::watcher
