#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "test_support.h"
#include "watcher/watch_loop.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;

// A watch loop over `dir` with the real engine and activity log, stepped by the test.
class RealLoopTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir data;
  testing::TestClock clock;
  // The files are made just before each sweep: no quiet period, so that the sweeps take them.
  EngineRenameWork work{std::chrono::milliseconds(0)};
  testing::RecordingEventSink events;
  testing::RecordedLines lines;
  WatchLoop loop{WatchLoopSetup{{{dir.path(), true, true}}, data / "activity.jsonl", 0},
                 WatchTimings{}, clock, work, events, lines.sink()};
};
using WatchSweep = RealLoopTest;
using WatchPoll = RealLoopTest;

// The sweeps of a watched folder.
TEST_F(WatchSweep, GoesOnPastAnUnreadableSubfolderAndReportsItOncePerRun) {
  test::make_dirs(dir / "#recycle");
  test::write_file(dir / ("#recycle/" + nfd("지운.txt")), "x");
  test::make_dirs(dir / nfd("사진"));
  test::write_file(dir / (nfd("사진") + "/" + nfd("여름.jpg")), "jpg");
  ASSERT_EQ(::chmod((dir / "#recycle").c_str(), 0), 0);

  {
    test::PermissionsEnforced enforced;
    for (int sweep = 0; sweep < 2; ++sweep) {
      loop.receive(RescanRequest{});
      loop.run_due_work();
    }
  }
  ::chmod((dir / "#recycle").c_str(), 0755);

  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"skipped unreadable folder " + (dir / "#recycle") +
                                     ": Permission denied (os error 13)"});
  EXPECT_EQ(test::list_names(dir.path()), (std::vector<std::string>{"#recycle", nfc("사진")}));
  EXPECT_EQ(test::list_names(dir / nfc("사진")), std::vector<std::string>{nfc("여름.jpg")});
  EXPECT_EQ(test::list_names(dir / "#recycle"), std::vector<std::string>{nfd("지운.txt")});
}

TEST_F(WatchSweep, ADecomposedFolderThatCannotBeReadIsLoggedOncePerRun) {
  const std::string locked = dir / nfd("잠긴 폴더");
  test::make_dirs(locked);
  test::write_file(locked + "/" + nfd("안.txt"), "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

  {
    test::PermissionsEnforced enforced;
    for (int sweep = 0; sweep < 3; ++sweep) {
      loop.receive(RescanRequest{});
      loop.run_due_work();
    }
  }
  ::chmod(locked.c_str(), 0755);
  const auto logged = test::read_lines(data / "activity.jsonl");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Inaccessible"), std::string::npos) << logged[0];
  EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{nfd("잠긴 폴더")});
}

// A decomposed working tree: the sweep composes its own name and leaves its inside alone; the
// next sweep finds it under its new name and does not tell of it again.
TEST_F(WatchSweep, TellsOfAWorkingTreeOnceEvenAfterComposingItsName) {
  const std::string tree = dir / nfd("저장소");
  test::make_dirs(tree + "/.git");
  test::write_file(tree + "/" + nfd("메모.txt"), "tracked");
  for (int sweep = 0; sweep < 2; ++sweep) {
    loop.receive(RescanRequest{});
    loop.run_due_work();
  }
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"skipped folder " + tree + ": a git working tree"});
  EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{nfc("저장소")});
  EXPECT_EQ(test::list_names(dir / nfc("저장소")),
            (std::vector<std::string>{".git", nfd("메모.txt")}));
}

// A watched folder inside a working tree is part of it: neither its events nor its sweeps rename
// anything there, and the sweep tells of it once.
TEST(WatchInsideAWorkingTree, LeavesEveryEntryAloneAndTellsOnce) {
  test::TempDir dir;
  test::TempDir data;
  test::make_dirs(dir / "repo/.git");
  const std::string watched = dir / ("repo/" + nfd("문서"));
  const std::string photos = watched + "/" + nfd("사진");
  test::write_file(watched + "/" + nfd("보고서.txt"), "tracked");
  test::write_file(photos + "/" + nfd("여름.jpg"), "tracked");
  testing::TestClock clock;
  EngineRenameWork work{std::chrono::milliseconds(0)};
  testing::RecordingEventSink events;
  testing::RecordedLines lines;
  WatchLoop loop{WatchLoopSetup{{{watched, true, true}}, data / "activity.jsonl", 0},
                 WatchTimings{}, clock, work, events, lines.sink()};

  loop.receive(
      FsEvent{FsEventKind::creation,
              {watched + "/" + nfd("보고서.txt"), photos, photos + "/" + nfd("여름.jpg")}});
  clock.advance(3s);
  loop.run_due_work();
  for (int sweep = 0; sweep < 2; ++sweep) {
    loop.receive(RescanRequest{});
    loop.run_due_work();
  }
  EXPECT_EQ(test::list_names(watched), (std::vector<std::string>{nfd("보고서.txt"), nfd("사진")}));
  EXPECT_EQ(test::list_names(photos), std::vector<std::string>{nfd("여름.jpg")});
  EXPECT_TRUE(events.named(kWatcherResultsEvent).empty());
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"skipped folder " + watched + ": a git working tree"});
}

// Polled folders with the real file system: the names a poll finds wait for their quiet period
// as the names of events do, then the engine composes them.
TEST_F(WatchPoll, FindsNewNamesInChangedFoldersAndFollowsNewAndRemovedFolders) {
  for (const char* folder : {"a/b/c", "a/d", "e"}) test::make_dirs(dir / folder);
  test::write_file(dir / ("e/" + nfd("처음.txt")), "first");

  loop.poll_tree(dir.path(), true, "FUSE");
  ASSERT_EQ(lines.lines().size(), 1u);
  EXPECT_EQ(lines.lines()[0], "polling " + dir.path() +
                                  " (FUSE: changes made elsewhere reach no event here): 6 "
                                  "folders looked at every 5 s");
  // What the first listing found is composed after its quiet period.
  EXPECT_EQ(loop.pending().size(), 1u);
  clock.advance(3s);
  loop.run_due_work();
  EXPECT_EQ(test::list_names(dir / "e"), std::vector<std::string>{nfc("처음.txt")});

  // A new name deep down, a new folder with a name inside, a folder removed.
  test::write_file(dir / ("a/b/c/" + nfd("깊은.txt")), "deep");
  test::make_dirs(dir / ("a/d/" + nfd("새") + "/x"));
  test::write_file(dir / ("a/d/" + nfd("새") + "/x/" + nfd("안.txt")), "in");
  std::filesystem::remove_all(dir / "e");
  clock.advance(1s);  // the poll waits for its pace: 5 s, and 4 s have passed
  loop.run_due_work();
  EXPECT_TRUE(loop.pending().empty());
  clock.advance(1s);
  loop.run_due_work();
  EXPECT_EQ(loop.pending().size(), 3u);
  clock.advance(3s);
  loop.run_due_work();
  EXPECT_EQ(test::list_names(dir / "a/b/c"), std::vector<std::string>{nfc("깊은.txt")});
  EXPECT_EQ(test::list_names(dir / ("a/d/" + nfc("새") + "/x")), std::vector<std::string>{nfc("안.txt")});
  EXPECT_EQ(test::read_file(dir / ("a/b/c/" + nfc("깊은.txt"))), "deep");

  // A polled folder removed and made again is polled again.
  std::filesystem::remove_all(dir.path());
  clock.advance(5s);
  loop.run_due_work();
  test::make_dirs(dir.path());
  test::write_file(dir / nfd("다시.txt"), "again");
  clock.advance(5s);
  loop.run_due_work();
  clock.advance(3s);
  loop.run_due_work();
  EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{nfc("다시.txt")});
}

}  // namespace
}  // namespace daon::watcher
