// The watcher over a real FUSE mount (bindfs), whose changes made behind it reach no inotify
// event: the mount is polled.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// Runs a program with its output dropped; its exit status, or -1.
int run_quietly(const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// `behind` mounted at `at` with bindfs for as long as it lives.
class BindfsMount {
 public:
  BindfsMount(const std::string& behind, const std::string& at) : at_(at) {
    if (!fs::exists("/dev/fuse")) {
      why_not_ = "/dev/fuse is missing";
    } else if (run_quietly({"bindfs", "--version"}) != 0) {
      why_not_ = "bindfs is not installed (scripts/install-deps)";
    } else if (run_quietly({"bindfs", behind, at}) != 0) {
      why_not_ = "bindfs could not mount " + behind + " (no FUSE permission here?)";
    } else {
      mounted_ = true;
    }
  }
  ~BindfsMount() {
    if (!mounted_) return;
    // A mount still busy for a moment (the watcher just let go of it) is retried, then detached.
    const bool unmounted = test::eventually(
        [&] { return run_quietly({"fusermount", "-u", at_}) == 0; }, 10s);
    if (!unmounted) run_quietly({"fusermount", "-u", "-z", at_});
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_not_;
};

TEST(WatchShares, ADecomposedNameMadeBehindAFuseMountIsComposedByThePolls) {
  test::TempDir dir;
  test::TempDir data;
  const std::string behind = dir / "behind";
  const std::string mount = dir / "mount";
  for (const char* folder : {"behind/a/b/c", "behind/d", "mount"}) test::make_dirs(dir / folder);
  BindfsMount bindfs(behind, mount);
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();
  ASSERT_EQ(polled_file_system_of(mount), std::optional<std::string_view>("FUSE"));
  EXPECT_EQ(polled_file_system_of(behind), std::nullopt);

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchServiceOptions options;
  options.diagnostics = lines.sink();
  options.timings.polls = {200, 1s, 2s};
  WatchService service(options);
  state::AppSettings settings;
  settings.watch_folders = {{mount, true, true}};
  settings.auto_watch_enabled = true;
  settings.stabilization_wait_ms = 500;
  ASSERT_TRUE(service.start(settings, data / "activity.jsonl", events).running);
  ASSERT_TRUE(lines.contains_prefix("polling " + mount + " (FUSE: changes made elsewhere reach no "
                                    "event here): 5 folders looked at every "));

  // Made behind the mount: no event reaches the watcher, the poll finds them. (Files only: the
  // kernel's FUSE refuses the no-replace rename that folders need.)
  test::write_file(behind + "/a/b/c/" + nfd("깊은 곳.txt"), "deep");
  test::make_dirs(behind + "/d/new/x");
  test::write_file(behind + "/d/new/x/" + nfd("안.txt"), "inside");
  EXPECT_TRUE(test::eventually(
      [&] {
        return test::exists(behind + "/a/b/c/" + nfc("깊은 곳.txt")) &&
               test::exists(behind + "/d/new/x/" + nfc("안.txt"));
      },
      60s));
  service.stop();
  EXPECT_EQ(test::read_file(behind + "/a/b/c/" + nfc("깊은 곳.txt")), "deep");
  EXPECT_EQ(test::list_names(behind + "/d/new/x"), std::vector<std::string>{nfc("안.txt")});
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
  BindfsMount bindfs(behind, mount);
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();

  testing::RecordedLines lines;
  testing::RecordingEventSink events;
  WatchServiceOptions options;
  options.diagnostics = lines.sink();
  options.timings.polls = {200, 1s, 2s};
  WatchService service(options);
  state::AppSettings settings;
  settings.watch_folders = {{watched, true, true}};
  settings.auto_watch_enabled = true;
  settings.stabilization_wait_ms = 500;
  ASSERT_TRUE(service.start(settings, data / "activity.jsonl", events).running);
  EXPECT_TRUE(test::eventually([&] {
    return lines.contains_prefix("polling " + mount + " (FUSE: changes made elsewhere reach no "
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

}  // namespace
}  // namespace daon::watcher
