// The watcher over a real FUSE mount (bindfs), whose changes made behind it reach no inotify
// event: the mount is polled, and watched for the changes made through it. Mounts made while the
// watcher runs are taken up as they come.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/bindfs_mount.h"
#include "common/run_program.h"
#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/fs.h"
#include "test_support.h"
#include "watcher/share_kind.h"
#include "watcher/watch_service.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;

// Options whose polls come every second or two, telling their lines to `lines`.
WatchServiceOptions polling_options(testing::RecordedLines& lines) {
  WatchServiceOptions options;
  options.diagnostics = lines.sink();
  options.timings.polls = {200, 1s, 2s};
  return options;
}

// Starts `service` on `folder` with a short stability wait, its log in `data`.
bool start_watching(WatchService& service, const std::string& folder, const test::TempDir& data,
                    testing::RecordingEventSink& events) {
  state::AppSettings settings;
  settings.watch_folders = {{folder, true, true}};
  settings.auto_watch_enabled = true;
  settings.stabilization_wait_ms = 500;
  return service.start(settings, data / "activity.jsonl", events).running;
}

TEST(WatchShares, ADecomposedNameMadeBehindAFuseMountIsComposedByThePolls) {
  test::TempDir dir;
  test::TempDir data;
  const std::string behind = dir / "behind";
  const std::string mount = dir / "mount";
  for (const char* folder : {"behind/a/b/c", "behind/d", "mount"}) test::make_dirs(dir / folder);
  test::BindfsMount bindfs(behind, mount);
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();
  ASSERT_EQ(polled_file_system_of(mount), std::optional<std::string_view>("FUSE"));
  EXPECT_EQ(polled_file_system_of(behind), std::nullopt);

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchService service(polling_options(lines));
  ASSERT_TRUE(start_watching(service, mount, data, events));
  ASSERT_TRUE(lines.contains_prefix("polling " + mount +
                                    " (FUSE: changes made elsewhere reach no "
                                    "event here): 5 folders looked at every "));

  // Made behind the mount: no event reaches the watcher, the poll finds them. The kernel's FUSE
  // refuses the no-replace rename, so the folder takes the other way that never replaces.
  test::write_file(behind + "/a/b/c/" + nfd("깊은 곳.txt"), "deep");
  test::make_dirs(behind + "/d/new/" + nfd("사진"));
  test::write_file(behind + "/d/new/" + nfd("사진") + "/" + nfd("안.txt"), "inside");
  const std::string composed_folder = behind + "/d/new/" + nfc("사진");
  EXPECT_TRUE(test::eventually(
      [&] {
        return test::exists(behind + "/a/b/c/" + nfc("깊은 곳.txt")) &&
               test::exists(composed_folder + "/" + nfc("안.txt"));
      },
      60s));
  service.stop();
  EXPECT_EQ(test::read_file(behind + "/a/b/c/" + nfc("깊은 곳.txt")), "deep");
  EXPECT_EQ(test::list_names(behind + "/d/new"), std::vector<std::string>{nfc("사진")});
  EXPECT_EQ(test::read_file(composed_folder + "/" + nfc("안.txt")), "inside");
}

// A share mounted inside a watched local folder is polled, the rest watched as before.
TEST(WatchShares, AFuseMountInsideAWatchedFolderIsPolledAndTheRestWatched) {
  test::TempDir dir;
  test::TempDir data;
  const std::string behind = dir / "behind";
  const std::string watched = dir / "watched";
  const std::string mount = watched + "/share";
  for (const char* folder : {"behind/x", "watched/share", "watched/local"}) {
    test::make_dirs(dir / folder);
  }
  test::BindfsMount bindfs(behind, mount);
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchService service(polling_options(lines));
  ASSERT_TRUE(start_watching(service, watched, data, events));
  EXPECT_TRUE(test::eventually([&] {
    return lines.contains_prefix("polling " + mount +
                                 " (FUSE: changes made elsewhere reach no "
                                 "event here): 2 folders looked at every ");
  }));

  test::write_file(behind + "/x/" + nfd("뒤에서.txt"), "behind");
  test::write_file(watched + "/local/" + nfd("여기서.txt"), "here");
  EXPECT_TRUE(test::eventually(
      [&] {
        return test::exists(behind + "/x/" + nfc("뒤에서.txt")) &&
               test::exists(watched + "/local/" + nfc("여기서.txt"));
      },
      60s));
  service.stop();
}

// What this machine writes through the mount reaches an event at once: with the next poll ten
// minutes away, the name is still composed.
TEST(WatchShares, ANameMadeThroughTheMountIsComposedByItsEvent) {
  test::TempDir dir;
  test::TempDir data;
  const std::string behind = dir / "behind";
  const std::string watched = dir / "watched";
  const std::string mount = watched + "/share";
  for (const char* folder : {"behind/x", "watched/share"}) test::make_dirs(dir / folder);
  test::BindfsMount bindfs(behind, mount);
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();

  for (const std::string& root : {mount, watched}) {
    testing::RecordedLines lines;
    testing::RecordingEventSink events;
    WatchServiceOptions options = polling_options(lines);
    options.timings.polls = {200, 600s, 600s};
    WatchService service(options);
    ASSERT_TRUE(start_watching(service, root, data, events));
    ASSERT_TRUE(test::eventually([&] { return lines.contains_prefix("polling " + mount); }));

    const std::string name = nfd("이 기계에서 " + std::to_string(root.size()) + ".txt");
    test::write_file(mount + "/x/" + name, "made here");
    EXPECT_TRUE(test::eventually([&] { return test::exists(behind + "/x/" + nfc(name)); }, 60s))
        << root;
    service.stop();
  }
}

// A share mounted inside a watched folder after the start is taken up at once: its names are
// listed by a first poll and what is written through it is composed by its events; once it is
// unmounted, the folder it covered is watched again. Sweeps and later polls are ten minutes away,
// so only the mount's own handling can do this.
TEST(WatchShares, AShareMountedOrUnmountedAfterTheStartIsTakenUp) {
  test::TempDir dir;
  test::TempDir data;
  const std::string behind = dir / "behind";
  const std::string watched = dir / "watched";
  const std::string mount = watched + "/share";
  for (const char* folder : {"behind/x", "watched/share"}) test::make_dirs(dir / folder);
  test::write_file(behind + "/x/" + nfd("먼저.txt"), "there before");

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchServiceOptions options = polling_options(lines);
  options.timings.polls = {200, 600s, 600s};
  options.timings.sweeps = {1000, 600s, 600s};
  WatchService service(options);
  ASSERT_TRUE(start_watching(service, watched, data, events));
  {
    test::BindfsMount bindfs(behind, mount);
    if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();
    EXPECT_TRUE(test::eventually([&] { return lines.contains_prefix("polling " + mount); }, 60s));
    EXPECT_TRUE(
        test::eventually([&] { return test::exists(behind + "/x/" + nfc("먼저.txt")); }, 60s));
    test::write_file(mount + "/x/" + nfd("이 기계에서.txt"), "made here");
    EXPECT_TRUE(test::eventually(
        [&] { return test::exists(behind + "/x/" + nfc("이 기계에서.txt")); }, 60s));
  }
  ASSERT_EQ(polled_file_system_of(mount), std::nullopt) << "unmounted";
  test::write_file(mount + "/" + nfd("덮였던 곳.txt"), "under");
  EXPECT_TRUE(
      test::eventually([&] { return test::exists(mount + "/" + nfc("덮였던 곳.txt")); }, 60s));
  service.stop();
}

// A local file system mounted inside a watched folder after the start is watched from then on,
// and what it already holds is looked at.
TEST(WatchShares, ALocalFileSystemMountedAfterTheStartIsWatched) {
  test::TempDir dir;
  test::TempDir data;
  const std::string watched = dir / "watched";
  const std::string mount = watched + "/disk";
  test::make_dirs(mount);

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchServiceOptions options = polling_options(lines);
  options.timings.sweeps = {1000, 600s, 600s};
  WatchService service(options);
  ASSERT_TRUE(start_watching(service, watched, data, events));
  auto mounted = test::run_program({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount});
  if (mounted.status != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << mounted.err;
  test::write_file(mount + "/" + nfd("이 디스크.txt"), "new disk");
  EXPECT_TRUE(
      test::eventually([&] { return test::exists(mount + "/" + nfc("이 디스크.txt")); }, 60s));
  service.stop();
  EXPECT_EQ(test::run_program({"umount", mount}).status, 0);
}

}  // namespace
}  // namespace daon::watcher
