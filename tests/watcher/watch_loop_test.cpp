#include "watcher/watch_loop.h"

#include <gtest/gtest.h>

#include <map>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/path_text.h"
#include "test_support.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using engine::NormalizeOptions;
using engine::RenameResult;
using testing::RecordedLines;
using testing::RecordingEventSink;
using testing::TestClock;

// The names are cut from the paths, so a test states just the two paths.
RenameResult success(const std::string& from, const std::string& to) {
  RenameResult result;
  result.status = engine::RenameStatus::success;
  result.kind = engine::EntryKind::file;
  result.original_path = from;
  result.final_path = to;
  result.original_name = std::string(file_name(from));
  result.final_name = std::string(file_name(to));
  return result;
}

// The final name stays the original one and no final path is set, since nothing was renamed. The
// kind is a file; a test about a folder changes it afterwards.
RenameResult failure(const std::string& path, const std::string& reason) {
  RenameResult result;
  result.status = engine::RenameStatus::failed;
  result.kind = engine::EntryKind::file;
  result.original_path = path;
  result.original_name = std::string(file_name(path));
  result.final_name = result.original_name;
  result.reason = reason;
  return result;
}

// Stands in for the rename engine and the activity log: answers what the test set up, records
// every call, and can let the test clock run while it "works". A batch of paths is answered path
// by path, a sweep folder by folder.
class ScriptedWork final : public RenameWork {
 public:
  struct Call {
    std::string what;  // "path" or "directory"
    std::string path;
    NormalizeOptions options;
  };

  explicit ScriptedWork(TestClock& clock) : clock_(clock) {}

  WatchOutcome normalize_paths(const std::vector<std::string>& paths,
                               const std::vector<state::WatchFolder>& folders, uint64_t wait_ms,
                               const engine::StopSignal* stop) override {
    batches.push_back(paths);
    stops_seen.push_back(stop);
    folders_seen = folders;
    WatchOutcome outcome;
    for (const auto& path : paths) {
      auto answered = answer("path", path, {wait_ms, true, false});
      if (!answered) {
        outcome.failures.push_back("failed to normalize watched path " + display_path(path) + ": " +
                                   answered.error());
        continue;
      }
      outcome.results.insert(outcome.results.end(), answered->begin(), answered->end());
    }
    return outcome;
  }
  Result<std::vector<RenameResult>> sweep_folder(const state::WatchFolder& folder, uint64_t wait_ms,
                                                 const SweepLimits& limits,
                                                 const engine::StopSignal* stop) override {
    stops_seen.push_back(stop);
    if (on_sweep) on_sweep(limits);
    auto answered = answer("directory", folder.path, {wait_ms, folder.recursive, false});
    if (answered && limits.skip) {
      std::erase_if(*answered,
                    [&](const RenameResult& result) { return limits.skip(result.original_path); });
    }
    return answered;
  }
  Status append_log(const std::string& log_path,
                    const std::vector<RenameResult>& results) override {
    appended.push_back({log_path, results});
    if (append_error) return fail(*append_error);
    return {};
  }

  std::vector<std::string> paths_of(const std::string& what) const {
    std::vector<std::string> paths;
    for (const auto& call : calls) {
      if (call.what == what) paths.push_back(call.path);
    }
    return paths;
  }

  std::map<std::string, Result<std::vector<RenameResult>>> answers;
  std::function<void(const SweepLimits&)> on_sweep;
  Duration time_per_call = Duration::zero();
  Duration processor_per_call = Duration::zero();
  std::optional<std::string> append_error;
  std::vector<Call> calls;
  std::vector<std::vector<std::string>> batches;
  std::vector<const engine::StopSignal*> stops_seen;
  std::vector<state::WatchFolder> folders_seen;
  std::vector<std::pair<std::string, std::vector<RenameResult>>> appended;

 private:
  Result<std::vector<RenameResult>> answer(const std::string& what, const std::string& path,
                                           const NormalizeOptions& options) {
    calls.push_back({what, path, options});
    clock_.advance(time_per_call);
    clock_.spend(processor_per_call);
    auto found = answers.find(path);
    if (found == answers.end()) return std::vector<RenameResult>{};
    return found->second;
  }

  TestClock& clock_;
};

FsEvent event(FsEventKind kind, std::vector<std::string> paths) {
  return FsEvent{kind, std::move(paths)};
}

TEST(TranslateReport, QueuesOnlyHandledKindsAndNamedEntries) {
  struct Case {
    WatcherReport report;
    ReportAction action;
  };
  const Case cases[] = {
      {event(FsEventKind::creation, {"/w/a"}), QueuePaths{{"/w/a"}}},
      {event(FsEventKind::change, {"/w/a", "/v/a"}), QueuePaths{{"/w/a", "/v/a"}}},
      {event(FsEventKind::access, {"/w/a"}), IgnoreReport{}},
      {event(FsEventKind::removal, {"/w/a"}), IgnoreReport{}},
      {event(FsEventKind::other, {"/w/a"}), IgnoreReport{}},
      // A root and a path ending in ".." name no entry.
      {event(FsEventKind::change, {"/", "/w/..", "/w/b"}), QueuePaths{{"/w/b"}}},
      {event(FsEventKind::creation, {"/"}), IgnoreReport{}},
      {WatcherError{"boom"}, PrintLine{"watch error: boom"}},
      {RescanRequest{}, SweepNow{}},
      {RescanRequest{"queue overflowed", ""}, SweepNow{"watch error: queue overflowed", ""}},
      {RescanRequest{"", "/w"}, SweepNow{{}, "/w"}},
      {FolderToPoll{"/w/deep", true, ""}, PollTree{"/w/deep", true, ""}},
      {FolderToPoll{"/w/nfs", true, "NFS"}, PollTree{"/w/nfs", true, "NFS"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate_report(c.report), c.action) << c.report.index();
  }
}

class WatchLoopTest : public ::testing::Test {
 protected:
  WatchLoopTest() : work(clock) {}

  // Builds the loop with the default timings, on which the seconds in these tests depend. A second
  // call would replace the loop and leave the earlier reference dangling.
  WatchLoop& make_loop(std::vector<state::WatchFolder> folders = {{"/w", true, true}}) {
    loop.emplace(WatchLoopSetup{std::move(folders), "/data/activity.jsonl", 1500}, WatchTimings{},
                 clock, work, events, lines.sink());
    return *loop;
  }

  // The loop uses the objects declared before it, so it comes last and is destroyed first. The
  // clock precedes the work, which keeps a reference to it.
  TestClock clock;
  ScriptedWork work;
  RecordingEventSink events;
  RecordedLines lines;
  std::optional<WatchLoop> loop;
};

TEST_F(WatchLoopTest, ProcessesAPathOnceItHasBeenQuietForThreeSeconds) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/a"}));
  // One millisecond short of the quiet period; the next millisecond makes exactly 3 s, which is
  // enough.
  clock.advance(2999ms);
  watch.run_due_work();
  EXPECT_TRUE(work.calls.empty());

  clock.advance(1ms);
  watch.run_due_work();
  ASSERT_EQ(work.calls.size(), 1u);
  EXPECT_EQ(work.calls[0].what, "path");
  EXPECT_EQ(work.calls[0].path, "/w/a");
  EXPECT_EQ(work.calls[0].options.stabilization_wait_ms, 1500u);
  EXPECT_TRUE(work.calls[0].options.recursive);
  EXPECT_FALSE(work.calls[0].options.dry_run);
  EXPECT_TRUE(watch.pending().empty());

  // Four seconds in all, still before the first sweep, so another call could only be the same path
  // handled twice.
  clock.advance(1s);
  watch.run_due_work();
  EXPECT_EQ(work.calls.size(), 1u);
}

TEST_F(WatchLoopTest, EveryNewEventRestartsTheQuietPeriod) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/a"}));
  clock.advance(2s);
  watch.receive(event(FsEventKind::change, {"/w/a"}));
  // Four seconds after the creation but two after the change, so the path is not due. One second
  // later it is. The first sweep falls due at that moment too, which is why path calls alone are
  // compared.
  clock.advance(2s);
  watch.run_due_work();
  EXPECT_TRUE(work.calls.empty());
  clock.advance(1s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("path"), std::vector<std::string>{"/w/a"});
}

TEST_F(WatchLoopTest, PathsThatDifferOnlyInSeparatorsAreOnePendingEntry) {
  WatchLoop& watch = make_loop();
  // A doubled slash, a trailing slash and a "." part do not make a different path, so three
  // spellings share one entry and lead to one call.
  watch.receive(event(FsEventKind::creation, {"/w/a", "/w//a/"}));
  watch.receive(event(FsEventKind::change, {"/w/./a"}));
  EXPECT_EQ(watch.pending().size(), 1u);
  clock.advance(3s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("path").size(), 1u);
}

TEST_F(WatchLoopTest, AccessRemovalAndUnknownEventsLeadToNoWork) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::access, {"/w/a"}));
  watch.receive(event(FsEventKind::removal, {"/w/b"}));
  watch.receive(event(FsEventKind::other, {"/w/c"}));
  EXPECT_TRUE(watch.pending().empty());
  // Past the quiet period but short of the sweep at 5 s, so a call here could only come from a
  // queued path.
  clock.advance(4s);
  watch.run_due_work();
  EXPECT_TRUE(work.calls.empty());
}

TEST_F(WatchLoopTest, TheWorkersOwnRenameIsIgnoredForTenSeconds) {
  const std::string before = "/w/" + test::nfd("한글.txt");
  const std::string after = "/w/" + test::nfc("한글.txt");
  // The outcome names both spellings, and both are remembered from the moment it is handled.
  work.answers[before] = std::vector<RenameResult>{success(before, after)};
  WatchLoop& watch = make_loop();

  watch.receive(event(FsEventKind::creation, {before}));
  clock.advance(3s);
  watch.run_due_work();
  ASSERT_EQ(work.calls.size(), 1u);

  // The rename's own events, both names, within the next 10 s.
  clock.advance(100ms);
  watch.receive(event(FsEventKind::change, {before}));
  watch.receive(event(FsEventKind::change, {after}));
  EXPECT_TRUE(watch.pending().empty());
  // 100 ms + 9899 ms = 9999 ms after the outcome, the last millisecond in which its names are
  // ignored.
  clock.advance(9899ms);
  watch.receive(event(FsEventKind::change, {after}));
  EXPECT_TRUE(watch.pending().empty());
  clock.advance(4s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("path").size(), 1u);

  // Ten seconds after the outcome the path is news again.
  watch.receive(event(FsEventKind::change, {after}));
  // Now 9999 ms + 4 s = 13999 ms have passed since the outcome, so the event is queued like any
  // other.
  EXPECT_TRUE(watch.pending().contains(after));
}

// A burst's renames are not kept until the next batch comes, which may be hours later: they are
// forgotten within twice their ten seconds.
TEST_F(WatchLoopTest, RenamesAreForgottenAsTheyAgeAlsoWithoutANewBatch) {
  const std::string before = "/w/" + test::nfd("한글.txt");
  work.answers[before] = std::vector<RenameResult>{success(before, "/w/" + test::nfc("한글.txt"))};
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {before}));
  clock.advance(3s);
  watch.run_due_work();
  EXPECT_EQ(watch.recently_handled().size(), 2u);
  clock.advance(9s);
  watch.run_due_work();
  EXPECT_EQ(watch.recently_handled().size(), 2u);
  clock.advance(10s);
  watch.run_due_work();
  EXPECT_TRUE(watch.recently_handled().empty());
}

TEST_F(WatchLoopTest, APathHandledWhileItWaitedIsSkipped) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/x"}));
  // The path is already queued when the outcome arrives. At 3 s it is quiet, but the table of
  // handled paths is asked again at its turn, so it leaves the queue without a call.
  clock.advance(1s);
  watch.handle_results({success("/w/x", "/w/y")});  // another outcome named it meanwhile
  clock.advance(2s);
  watch.run_due_work();
  EXPECT_TRUE(work.paths_of("path").empty());
  EXPECT_TRUE(watch.pending().empty());
}

// A sweep leaves a pending path, and a folder with anything pending below it, to their own
// turn: a writer still at work is never interrupted by a sweep.
TEST_F(WatchLoopTest, ASweepLeavesWhatIsPendingToItsOwnTurn) {
  // The sweep would find three entries: one that is pending itself, one folder with a pending path
  // two levels down, and one with nothing pending.
  work.answers["/w"] = std::vector<RenameResult>{
      success("/w/busy.log", "/w/b.log"), success("/w/dir", "/w/d"), success("/w/other", "/w/o")};
  work.answers["/w/busy.log"] = std::vector<RenameResult>{success("/w/busy.log", "/w/b.log")};
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::change, {"/w/busy.log", "/w/dir/inner/new.txt"}));
  // At 2 s neither the quiet period nor the sweep interval has run out, so the sweep below comes
  // from the rescan request alone.
  clock.advance(2s);
  watch.receive(RescanRequest{});
  watch.run_due_work();
  ASSERT_EQ(work.paths_of("directory"), std::vector<std::string>{"/w"});
  auto announced = events.named("watcher-results");
  ASSERT_EQ(announced.size(), 1u);
  ASSERT_EQ(announced[0].payload.size(), 1u);
  EXPECT_EQ(announced[0].payload[0]["originalPath"], "/w/other");

  // Three seconds after their events both paths are due, and the sweep in between has neither
  // removed them nor restarted their wait.
  clock.advance(1s);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 1u);
  EXPECT_EQ(work.batches[0], (std::vector<std::string>{"/w/busy.log", "/w/dir/inner/new.txt"}));
}

// Paths go as one batch once quiet; a folder waits until nothing below it has had an event for
// the quiet period, and then goes together with what is below it.
TEST_F(WatchLoopTest, AFolderIsDueOnlyOnceEverythingBelowItIsQuiet) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/new", "/w/single"}));
  clock.advance(2s);
  watch.receive(event(FsEventKind::change, {"/w/new/a"}));
  clock.advance(1s);
  // At 3 s both created paths have been quiet themselves, but the change at 2 s below the folder
  // holds it back.
  EXPECT_EQ(watch.due_paths(), std::vector<std::string>{"/w/single"});
  watch.run_due_work();
  clock.advance(1s);
  // This event at 4 s moves the folder's turn to 7 s. At 6999 ms nothing goes, and one millisecond
  // later the folder and its entry go together.
  watch.receive(event(FsEventKind::change, {"/w/new/a"}));
  clock.advance(2999ms);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 1u);
  clock.advance(1ms);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 2u);
  EXPECT_EQ(work.batches[1], (std::vector<std::string>{"/w/new", "/w/new/a"}));
  // The loop's own list of watched folders is passed along with the batch.
  EXPECT_EQ(work.folders_seen.size(), 1u);
}

// What is pending inside a new folder waits for the folder and goes in its batch, however early
// it became quiet; only a folder kept busy beyond the hold lets the rest go on its own.
TEST_F(WatchLoopTest, EntriesOfAPendingFolderWaitForItUntilTheHoldRunsOut) {
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/new", "/w/new/early", "/w/new/deep"}));
  watch.receive(event(FsEventKind::creation, {"/w/new/deep/file"}));
  clock.advance(2500ms);
  watch.receive(event(FsEventKind::creation, {"/w/new/late"}));
  // At 3 s the first four paths have been quiet long enough, but the late one has had just 500 ms.
  // It holds the folder, and the folder holds the others.
  clock.advance(500ms);
  watch.run_due_work();
  EXPECT_TRUE(work.batches.empty());
  clock.advance(2500ms);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 1u);
  // In path order, not in order of arrival, so a folder comes before what is inside it.
  EXPECT_EQ(work.batches[0], (std::vector<std::string>{"/w/new", "/w/new/deep", "/w/new/deep/file",
                                                       "/w/new/early", "/w/new/late"}));
  EXPECT_TRUE(watch.pending().empty());

  // A writer inside another new folder that never stops.
  watch.receive(event(FsEventKind::creation, {"/w/busy", "/w/busy/other", "/w/busy/log"}));
  // A change each second never leaves the log quiet for 3 s, so neither it nor the folder falls
  // due. For 29 s the quiet neighbour waits with them.
  for (int second = 1; second <= 29; ++second) {
    clock.advance(1s);
    watch.receive(event(FsEventKind::change, {"/w/busy/log"}));
    watch.run_due_work();
  }
  EXPECT_EQ(work.batches.size(), 1u);
  // Thirty seconds after these paths were reported the hold ends. The neighbour goes alone; the
  // folder and the log stay, as the last change was one second ago.
  clock.advance(1s);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 2u);
  EXPECT_EQ(work.batches[1], std::vector<std::string>{"/w/busy/other"});
}

// A file still changing goes back to the pending table and is tried again once quiet; one gone
// before its turn is no news at all. Neither is logged or announced.
TEST_F(WatchLoopTest, AChangingFileIsQueuedAgainAndAGoneOneIsDroppedQuietly) {
  // These reasons, not the failed status, decide what happens: other failures are logged and
  // announced, as a later test shows.
  work.answers["/w/a"] = std::vector<RenameResult>{failure("/w/a", "Changing")};
  work.answers["/w/b"] = std::vector<RenameResult>{failure("/w/b", "Missing")};
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/a", "/w/b"}));
  clock.advance(3s);
  watch.run_due_work();
  EXPECT_TRUE(watch.pending().contains("/w/a"));
  EXPECT_FALSE(watch.pending().contains("/w/b"));
  EXPECT_TRUE(work.appended.empty());
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(lines.lines().empty());

  work.answers["/w/a"] = std::vector<RenameResult>{success("/w/a", "/w/A")};
  // The quiet period starts anew at the failed try, so the path is due 3 s later. That second try
  // also shows that the first was not remembered as handled, which would have kept the path out
  // for 10 s.
  clock.advance(2999ms);
  watch.run_due_work();
  EXPECT_EQ(work.batches.size(), 1u);
  clock.advance(1ms);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 2u);
  EXPECT_EQ(work.batches[1], std::vector<std::string>{"/w/a"});
  EXPECT_EQ(events.named("watcher-results").size(), 1u);
}

// The work is handed the stop, so that a stop ends its waits at once; and once stopped, no
// sweep starts.
TEST_F(WatchLoopTest, TheWorkWaitsUnderTheStopAndNoSweepStartsAfterIt) {
  engine::StopSignal stop;
  // Built here and not through make_loop, which passes no stop signal.
  loop.emplace(WatchLoopSetup{{{"/w", true, true}}, "/data/activity.jsonl", 1500}, WatchTimings{},
               clock, work, events, lines.sink(), &stop);
  loop->receive(event(FsEventKind::creation, {"/w/a"}));
  // Five seconds make both the path and the sweep due, so a single run hands the signal over
  // twice.
  clock.advance(5s);
  work.time_per_call = 0s;
  loop->run_due_work();
  ASSERT_EQ(work.stops_seen.size(), 2u);  // the batch, then the sweep
  EXPECT_EQ(work.stops_seen[0], &stop);
  EXPECT_EQ(work.stops_seen[1], &stop);
  stop.request();
  // Twice the sweep interval has passed, so a sweep would be due if the stop did not prevent it.
  clock.advance(10s);
  loop->run_due_work();
  EXPECT_EQ(work.stops_seen.size(), 2u);
}

TEST_F(WatchLoopTest, AFailedPathIsReportedAndNotRetried) {
  // An error in place of a result list: there is no result to log, so it shows up as a printed
  // line and not as an event.
  work.answers["/w/gone"] =
      fail("failed to inspect /w/gone: No such file or directory (os error 2)");
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::change, {"/w/gone"}));
  clock.advance(3s);
  watch.run_due_work();
  clock.advance(1s);
  // The path left the queue with its failure; a retry would need a new event for it.
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("path").size(), 1u);
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"failed to normalize watched path /w/gone: failed to inspect "
                                     "/w/gone: No such file or directory (os error 2)"});
  EXPECT_TRUE(events.events().empty());
}

TEST_F(WatchLoopTest, ResultsAreRememberedLoggedAndAnnouncedInOrder) {
  const std::vector<RenameResult> outcomes = {
      success("/w/a1", "/w/b1"), failure("/w/a2", "Operation not permitted (os error 1)")};
  work.answers["/w/a"] = outcomes;
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/a"}));
  clock.advance(3s);
  watch.run_due_work();

  // A success is remembered under both its names and a failure under its original path, so later
  // events for these three are ignored for a while.
  for (const char* path : {"/w/a1", "/w/b1", "/w/a2"}) {
    EXPECT_TRUE(watch.recently_handled().contains(path)) << path;
  }
  // The outcomes of one path go to the log in one append and to the listeners in one event, in the
  // order the work returned them.
  ASSERT_EQ(work.appended.size(), 1u);
  EXPECT_EQ(work.appended[0].first, "/data/activity.jsonl");
  EXPECT_EQ(work.appended[0].second, outcomes);
  auto announced = events.named("watcher-results");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].payload, engine::to_json(outcomes));
  EXPECT_EQ(announced[0].payload[1]["reason"], "Operation not permitted (os error 1)");
}

TEST_F(WatchLoopTest, EmptyResultsDoNothingAtAll) {
  WatchLoop& watch = make_loop();
  // An append with no entries has a meaning of its own, asking the log to write what it kept, so
  // an empty outcome must not cause one.
  watch.handle_results({});
  EXPECT_TRUE(work.appended.empty());
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(watch.recently_handled().empty());
}

TEST_F(WatchLoopTest, AFailedLogAppendIsReportedAndTheResultsStillAnnounced) {
  work.append_error =
      "failed to open log file /data/activity.jsonl: Permission denied (os error 13)";
  WatchLoop& watch = make_loop();
  watch.handle_results({success("/w/a", "/w/b")});
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"failed to append watch log: failed to open log file "
                                     "/data/activity.jsonl: Permission denied (os error 13)"});
  // The log and the announcement are independent: a failed append costs a printed line, not the
  // event.
  EXPECT_EQ(events.named("watcher-results").size(), 1u);
}

TEST_F(WatchLoopTest, AfterAFailedAppendEachSweepAsksTheLogToWriteWhatItKeptUntilItSucceeds) {
  work.append_error =
      "failed to write log entry: No space left on device (os error 28); 1 entry kept until "
      "space returns";
  WatchLoop& watch = make_loop();
  watch.handle_results({success("/w/a", "/w/b")});
  ASSERT_EQ(work.appended.size(), 1u);

  clock.advance(5s);
  // The sweep makes an append with an empty list, which fails again. Just the first failure is
  // printed, so a full disk does not repeat the line every five seconds.
  watch.run_due_work();  // still no room: asked again at the next sweep, quietly
  clock.advance(5s);
  work.append_error.reset();
  watch.run_due_work();
  clock.advance(5s);
  watch.run_due_work();
  // The first append, the failed retry at 5 s and the successful one at 10 s. At 15 s there is
  // nothing left to ask for, so no fourth follows.
  ASSERT_EQ(work.appended.size(), 3u);
  for (size_t retry = 1; retry < 3; ++retry) {
    EXPECT_EQ(work.appended[retry].first, "/data/activity.jsonl");
    EXPECT_TRUE(work.appended[retry].second.empty());
  }
  EXPECT_EQ(lines.lines().size(), 1u);
}

TEST_F(WatchLoopTest, SweepsEveryFolderInOrderFiveSecondsAfterTheLastSweepEnded) {
  work.answers["/missing"] =
      fail("failed to read /missing: No such file or directory (os error 2)");
  work.answers["/flat"] = std::vector<RenameResult>{success("/flat/a", "/flat/b")};
  // The folder that cannot be read comes first, to show that its error does not keep the sweep
  // from the two after it.
  WatchLoop& watch =
      make_loop({{"/missing", true, true}, {"/flat", false, true}, {"/deep", true, true}});

  clock.advance(4999ms);
  watch.run_due_work();
  EXPECT_TRUE(work.calls.empty());

  // Three folders at 2 s each make this sweep last 6 s, longer than the interval itself. Were the
  // interval counted from the start, the next sweep would be due as soon as this one ended.
  work.time_per_call = 2s;  // each folder's stability waits take time
  clock.advance(1ms);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory"), (std::vector<std::string>{"/missing", "/flat", "/deep"}));
  EXPECT_TRUE(work.calls[0].options.recursive);
  // The options follow each folder's own setting, while the wait is the same for the whole loop.
  EXPECT_FALSE(work.calls[1].options.recursive);
  EXPECT_EQ(work.calls[1].options.stabilization_wait_ms, 1500u);
  EXPECT_FALSE(work.calls[1].options.dry_run);
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"failed to sweep watched folder /missing: "
                                                    "failed to read /missing: No such file or "
                                                    "directory (os error 2)"});
  EXPECT_EQ(events.named("watcher-results").size(), 1u);

  // The interval counts from the end of the sweep, in whole seconds.
  work.time_per_call = Duration::zero();
  clock.advance(4999ms);
  watch.run_due_work();
  // The three calls of the first sweep; five full seconds after its end the same three folders
  // make it six.
  EXPECT_EQ(work.calls.size(), 3u);
  clock.advance(1ms);
  watch.run_due_work();
  EXPECT_EQ(work.calls.size(), 6u);
}

TEST(LookPace, WaitsItsFactorTimesTheCostWithinItsBounds) {
  const LookPace pace{1000, 5s, 600s};
  struct Case {
    Duration cost;
    Duration interval;
  };
  const Case cases[] = {
      {Duration::zero(), 5s},  {-1s, 5s},   {1ms, 5s},          {5ms, 5s},
      {20ms, 20s},             {599ms, 599s}, {600ms, 600s},    {2s, 600s},
      {std::chrono::hours(1000000), 600s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace.interval_after(c.cost), c.interval) << c.cost.count();
  }
  // A ceiling below the floor leaves the floor; no factor leaves the floor.
  EXPECT_EQ((LookPace{1000, 5s, 1s}.interval_after(1s)), Duration(5s));
  EXPECT_EQ((LookPace{0, 5s, 600s}.interval_after(1s)), Duration(5s));
  // The defaults: sweeps at 0.1% of the processor, polls at 0.5% of the time.
  EXPECT_EQ(WatchTimings{}.sweeps.interval_after(50ms), Duration(50s));
  EXPECT_EQ(WatchTimings{}.polls.interval_after(50ms), Duration(10s));
}

// The first sweep comes five seconds after the start; each later one waits a thousand times the
// processor time the last one took, between five seconds and ten minutes.
TEST_F(WatchLoopTest, TheNextSweepWaitsAThousandTimesTheProcessorTimeOfTheLast) {
  WatchLoop& watch = make_loop({{"/a", true, true}, {"/b", true, true}});
  struct Case {
    Duration processor_per_folder;
    Duration wall_per_folder;
    Duration next_after;
  };
  const Case cases[] = {
      {Duration::zero(), Duration::zero(), 5s},
      {10ms, 3s, 20s},  // a sweep's own waits cost no processor time
      {1s, 1s, 600s},   // a tree too large for even that is swept every ten minutes
      {1ms, Duration::zero(), 5s},
  };
  clock.advance(5s);
  size_t swept = 0;
  for (const auto& c : cases) {
    work.processor_per_call = c.processor_per_folder;
    work.time_per_call = c.wall_per_folder;
    watch.run_due_work();
    swept += 2;
    ASSERT_EQ(work.calls.size(), swept);
    work.processor_per_call = Duration::zero();
    work.time_per_call = Duration::zero();
    clock.advance(c.next_after - 1ms);
    watch.run_due_work();
    EXPECT_EQ(work.calls.size(), swept) << c.next_after.count();
    clock.advance(1ms);
  }
  watch.run_due_work();
  EXPECT_EQ(work.calls.size(), swept + 2);
}

// A share mounted inside a watched folder is polled: sweeps do not walk it a second time.
TEST_F(WatchLoopTest, ASweepDoesNotEnterASharePolledInsideTheFolder) {
  test::TempDir dir;
  test::make_dirs(dir / "w/share");
  WatchLoop& watch = make_loop({{dir / "w", true, true}});
  watch.poll_tree(dir / "w/share", true, "NFS");
  std::vector<bool> entered;
  work.on_sweep = [&](const SweepLimits& limits) {
    for (const std::string& path : {dir / "w/share", dir / "w//share/", dir / "w/local"}) {
      entered.push_back(!limits.looked_at_elsewhere(path));
    }
  };
  clock.advance(5s);
  watch.run_due_work();
  EXPECT_EQ(entered, (std::vector<bool>{false, false, true}));
}

TEST_F(WatchLoopTest, ARescanOfOneFolderSweepsItAloneAndKeepsTheOthersPace) {
  WatchLoop& watch = make_loop({{"/a", true, true}, {"/b", true, true}});
  clock.advance(2s);
  watch.receive(RescanRequest{"", "/b"});
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory"), std::vector<std::string>{"/b"});
  EXPECT_TRUE(lines.lines().empty());
  clock.advance(3s);  // five seconds since the start: every folder
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory"), (std::vector<std::string>{"/b", "/a", "/b"}));
}

TEST_F(WatchLoopTest, AFolderThatCannotBeSweptIsToldOnceUntilItCanBeAgain) {
  const std::string error = "failed to read /w: No such file or directory (os error 2)";
  work.answers["/w"] = fail(error);
  WatchLoop& watch = make_loop();
  for (int sweep = 0; sweep < 3; ++sweep) {
    watch.receive(RescanRequest{});
    watch.run_due_work();
  }
  work.answers["/w"] = std::vector<RenameResult>{};
  watch.receive(RescanRequest{});
  watch.run_due_work();
  work.answers["/w"] = fail(error);
  watch.receive(RescanRequest{});
  watch.run_due_work();
  const std::string line = "failed to sweep watched folder /w: " + error;
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(work.paths_of("directory").size(), 5u);
}

TEST_F(WatchLoopTest, ASweepDoesNotConsultTheRecentlyHandledTable) {
  work.answers["/w"] = std::vector<RenameResult>{success("/w/a", "/w/b")};
  WatchLoop& watch = make_loop();
  // An event for this folder would now be ignored for 10 s, but the sweep at 5 s must still visit
  // it, or the folder could go unchecked.
  watch.handle_results({success("/w", "/w2")});  // the folder itself was named by an outcome
  clock.advance(5s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory"), std::vector<std::string>{"/w"});
}

TEST_F(WatchLoopTest, ARescanRequestSweepsAtOnce) {
  WatchLoop& watch = make_loop();
  clock.advance(1s);
  watch.receive(RescanRequest{"the file-system event queue overflowed; rescanning", ""});
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory").size(), 1u);
  EXPECT_EQ(lines.lines(), std::vector<std::string>{
                               "watch error: the file-system event queue overflowed; rescanning"});

  // Once done, sweeps go back to their interval.
  clock.advance(4s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory").size(), 1u);
  clock.advance(1s);
  watch.run_due_work();
  EXPECT_EQ(work.paths_of("directory").size(), 2u);
}

TEST_F(WatchLoopTest, WatcherErrorsArePrinted) {
  WatchLoop& watch = make_loop();
  // Printed as it is received, with no run of due work needed.
  watch.receive(WatcherError{"failed to watch /w/locked: Permission denied (os error 13)"});
  EXPECT_EQ(lines.lines(), std::vector<std::string>{
                               "watch error: failed to watch /w/locked: Permission denied (os "
                               "error 13)"});
}

TEST_F(WatchLoopTest, ErrorTextsShowPathsInDisplayForm) {
  // The byte FF is not valid UTF-8. The queue and the work keep the raw path, or this answer would
  // not be found, while the printed text shows the replacement character, bytes EF BF BD.
  work.answers["/w/bad\xFF"] = fail("failed to inspect /w/bad\xEF\xBF\xBD: gone");
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::change, {"/w/bad\xFF"}));
  clock.advance(3s);
  watch.run_due_work();
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"failed to normalize watched path /w/bad\xEF\xBF\xBD: "
                                     "failed to inspect /w/bad\xEF\xBF\xBD: gone"});
}

// A folder in use (a copier filling it) goes back to the pending table like a changing file, and
// holds what is inside it however long: no hold time lets its contents go on their own.
TEST_F(WatchLoopTest, AFolderInUseHoldsItsContentsWithNoTimeLimit) {
  // The helper makes a file, so the kind is set by hand; here it is a folder that reports itself
  // in use.
  RenameResult album = failure("/w/album", "InUse");
  album.kind = engine::EntryKind::directory;
  work.answers["/w/album"] = std::vector<RenameResult>{album};
  WatchLoop& watch = make_loop();
  watch.receive(event(FsEventKind::creation, {"/w/album"}));
  clock.advance(3s);
  watch.run_due_work();
  // Back in the queue and not logged, just like a file that is still changing.
  EXPECT_TRUE(watch.pending().contains("/w/album"));
  EXPECT_TRUE(work.appended.empty());

  // The copier keeps filling it for far longer than the hold.
  for (int second = 1; second <= 60; ++second) {
    clock.advance(1s);
    // A new photo each second keeps the folder from being quiet for 3 s. After 30 s the hold would
    // let quiet photos go alone, as in the earlier test, but a folder known to be in use keeps
    // them for the full 60 s.
    watch.receive(event(FsEventKind::creation, {"/w/album/photo" + std::to_string(second)}));
    watch.run_due_work();
  }
  for (const auto& batch : work.batches) {
    for (const auto& path : batch) EXPECT_EQ(path, "/w/album");
  }
  // Done: the folder goes as a whole, with everything in it.
  work.answers["/w/album"] = std::vector<RenameResult>{success("/w/album", "/w/Album")};
  // Three seconds after the last photo all is quiet, so the folder goes first in its batch and the
  // queued photos leave the queue with it.
  clock.advance(3s);
  watch.run_due_work();
  EXPECT_EQ(work.batches.back().front(), "/w/album");
  EXPECT_TRUE(watch.pending().empty());
}

// A name the watcher composed that comes back under its decomposed spelling (a program writing by
// the old path) is left alone rather than numbered, and said so once: on standard error and as
// a failed result in the log.
TEST_F(WatchLoopTest, ANameThatKeepsComingBackIsLeftAloneAndToldOnce) {
  test::TempDir dir;
  const std::string path = dir / test::nfd("기록.log");
  // The scripted work renames nothing on disk, so the file stays under its decomposed name through
  // the rounds below, as if a program had made it again.
  test::write_file(path, "again");
  work.answers[path] = std::vector<RenameResult>{success(path, dir / "기록.log")};
  WatchLoop& watch = make_loop({{dir.path(), true, true}});
  watch.receive(event(FsEventKind::creation, {path}));
  clock.advance(3s);
  watch.run_due_work();
  ASSERT_EQ(work.batches.size(), 1u);

  for (int round = 0; round < 3; ++round) {
    // With 11 s gone the table of recently handled paths no longer holds the name back. What stops
    // it must be a longer memory of the names the watcher composed.
    clock.advance(11s);  // past the recently handled time
    watch.receive(event(FsEventKind::creation, {path}));
    clock.advance(3s);
    watch.run_due_work();
  }
  // Each round queues the path and lets it become quiet, but it is not handed to the work again.
  EXPECT_EQ(work.batches.size(), 1u);
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"left alone " + path + ": " + kComesBackReason});
  // The first append is the rename and the second the single notice; the two later rounds add
  // nothing.
  ASSERT_EQ(work.appended.size(), 2u);
  ASSERT_EQ(work.appended[1].second.size(), 1u);
  const RenameResult& told = work.appended[1].second[0];
  EXPECT_EQ(told.status, engine::RenameStatus::failed);
  EXPECT_EQ(told.original_path, path);
  // The notice carries the composed name the file would have had, next to the path as it was
  // found.
  EXPECT_EQ(told.final_name, "기록.log");
  EXPECT_EQ(told.reason, kComesBackReason);
}

}  // namespace
}  // namespace daon::watcher
