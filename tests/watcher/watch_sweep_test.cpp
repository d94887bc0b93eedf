#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "test_support.h"
#include "watcher/watch_loop.h"

namespace daon::watcher {
namespace {

using test::nfc;
using test::nfd;

// The sweeps of a watched folder with the real engine and activity log, stepped by the test.
TEST(WatchSweep, GoesOnPastAnUnreadableSubfolderAndReportsItOncePerRun) {
  test::TempDir dir;
  test::TempDir data;
  test::make_dirs(dir / "#recycle");
  test::write_file(dir / ("#recycle/" + nfd("지운.txt")), "x");
  test::make_dirs(dir / nfd("사진"));
  test::write_file(dir / (nfd("사진") + "/" + nfd("여름.jpg")), "jpg");
  ASSERT_EQ(::chmod((dir / "#recycle").c_str(), 0), 0);

  testing::TestClock clock;
  // The files were made just now: no quiet period, so that the sweeps take them at once.
  EngineRenameWork work{std::chrono::milliseconds(0)};
  testing::RecordingEventSink events;
  testing::RecordedLines lines;
  WatchLoop loop(WatchLoopSetup{{{dir.path(), true, true}}, data / "activity.jsonl", 0},
                 WatchTimings{}, clock, work, events, lines.sink());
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

}  // namespace
}  // namespace daon::watcher
