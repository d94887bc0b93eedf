/*
 * Exercises the inotify watcher against real temporary folders and the real kernel queue. Reports
 * arrive on the watcher's thread and are collected under a lock, while the test thread polls the
 * collection until an expected event shows up or time runs out. A check that something was not
 * reported first needs a later event to be seen, because events come in order and silence alone
 * could just mean delay. The last test lowers the kernel's watch limit, so it runs in a forked
 * child and answers through its exit status.
 */
#include "watcher/linux/inotify_watcher.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "support/path_text.h"
#include "test_support.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

TEST(ClassifyInotifyMask, SortsEveryEventIntoItsKind) {
  struct Case {
    uint32_t mask;
    FsEventKind kind;
  };
  // IN_ISDIR never alters the kind. Both halves of a move count as a change, while IN_MOVE_SELF,
  // where the watched folder itself moved, is sorted under other.
  const Case cases[] = {
      {IN_CREATE, FsEventKind::creation},
      {IN_CREATE | IN_ISDIR, FsEventKind::creation},
      {IN_MODIFY, FsEventKind::change},
      {IN_ATTRIB, FsEventKind::change},
      {IN_ATTRIB | IN_ISDIR, FsEventKind::change},
      {IN_CLOSE_WRITE, FsEventKind::change},
      {IN_MOVED_TO, FsEventKind::change},
      {IN_MOVED_FROM | IN_ISDIR, FsEventKind::change},
      {IN_ACCESS, FsEventKind::access},
      {IN_OPEN, FsEventKind::access},
      {IN_CLOSE_NOWRITE, FsEventKind::access},
      {IN_DELETE, FsEventKind::removal},
      {IN_DELETE_SELF, FsEventKind::removal},
      {IN_MOVE_SELF, FsEventKind::other},
      {IN_UNMOUNT, FsEventKind::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_inotify_mask(c.mask), c.kind) << std::hex << c.mask;
  }
}

// Keeps what the watcher reports, from its thread, for the test to look at.
class Reports {
 public:
  void add(WatcherReport report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }

  // The callback holds a bare pointer to this object, so a Reports must outlive each watcher it is
  // given to. Declaring it before the watcher, or as a fixture member, ensures that.
  WatcherCallback callback() {
    return [this](WatcherReport report) { add(std::move(report)); };
  }

  // Hands out a copy, so the searches below walk a fixed snapshot without holding the lock and
  // never block the watcher's thread for long.
  std::vector<WatcherReport> all() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  // Whether some event of a kind in `kinds` named `path`.
  bool saw(const std::string& path, std::initializer_list<FsEventKind> kinds) const {
    for (const auto& report : all()) {
      const auto* event = std::get_if<FsEvent>(&report);
      if (event == nullptr) continue;
      if (std::find(kinds.begin(), kinds.end(), event->kind) == kinds.end()) continue;
      for (const auto& named : event->paths) {
        if (same_path(named, path)) return true;
      }
    }
    return false;
  }
  bool saw(const std::string& path) const {
    return saw(path, {FsEventKind::creation, FsEventKind::change, FsEventKind::removal,
                      FsEventKind::other, FsEventKind::access});
  }
  bool saw_entry_below(const std::string& folder) const {
    // The trailing slash keeps siblings apart: for /t/old it accepts /t/old/x but neither /t/older
    // nor the folder itself.
    const std::string prefix = folder + "/";
    for (const auto& report : all()) {
      const auto* event = std::get_if<FsEvent>(&report);
      if (event == nullptr) continue;
      for (const auto& named : event->paths) {
        if (named.rfind(prefix, 0) == 0) return true;
      }
    }
    return false;
  }
  bool eventually_saw(const std::string& path, std::initializer_list<FsEventKind> kinds) const {
    return test::eventually([&] { return saw(path, kinds); });
  }
  bool eventually_saw(const std::string& path) const {
    return test::eventually([&] { return saw(path); });
  }
  // The most times one event named `path`.
  size_t most_in_one_event(const std::string& path) const {
    // Counted per event and not over all reports, because creating one file rightly yields several
    // events that each name it. Only a path repeated inside a single event is a duplicate.
    size_t most = 0;
    for (const auto& report : all()) {
      if (const auto* event = std::get_if<FsEvent>(&report)) {
        most = std::max(
            most, static_cast<size_t>(std::count(event->paths.begin(), event->paths.end(), path)));
      }
    }
    return most;
  }
  // Keeps the order of arrival, which callers rely on when they look at the first or last element.
  template <class T>
  std::vector<T> of_type() const {
    std::vector<T> found;
    for (const auto& report : all()) {
      if (const auto* value = std::get_if<T>(&report)) found.push_back(*value);
    }
    return found;
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<WatcherReport> reports_;
};

class InotifyWatcherTest : public ::testing::Test {
 protected:
  std::unique_ptr<InotifyWatcher> start(const std::string& folder, bool recursive) {
    auto watcher = InotifyWatcher::create(reports.callback());
    if (!watcher) ADD_FAILURE() << watcher.error();
    auto watched = (*watcher)->watch(folder, recursive);
    if (!watched) ADD_FAILURE() << watched.error();
    return std::move(*watcher);
  }

  // Everything that happened before a marker file appears has been reported once it is seen.
  void settle(const std::string& folder) {
    // The number makes each marker new, so a second call in the same test cannot be satisfied by
    // the report of an earlier marker. The folder must itself be watched, or the wait runs out.
    const std::string marker = folder + "/marker-" + std::to_string(++markers_);
    test::write_file(marker, "");
    ASSERT_TRUE(reports.eventually_saw(marker));
  }

  // Fixture members outlive the locals of a test body, so the watcher is gone before the reports
  // it writes to and the folder it watches.
  TempDir dir;
  Reports reports;

 private:
  int markers_ = 0;
};

TEST_F(InotifyWatcherTest, ReportsCreationChangeAndRemovalOfEntries) {
  auto watcher = start(dir.path(), true);
  const std::string file = dir / "new.txt";
  test::write_file(file, "data");
  EXPECT_TRUE(reports.eventually_saw(file, {FsEventKind::creation}));
  EXPECT_TRUE(reports.eventually_saw(file, {FsEventKind::change}));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::filesystem::remove(file);
  EXPECT_TRUE(reports.eventually_saw(file, {FsEventKind::removal}));
}

TEST_F(InotifyWatcherTest, AChangeOfTheFolderItselfNamesTheFolder) {
  auto watcher = start(dir.path(), false);
  // The kernel sends an event about the watched folder itself without an entry name, so the
  // reported path has to be the folder's own, with nothing appended.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0750), 0);
  EXPECT_TRUE(reports.eventually_saw(dir.path(), {FsEventKind::change}));
}

TEST_F(InotifyWatcherTest, ANonRecursiveFolderReportsOnlyItsDirectEntries) {
  test::make_dirs(dir / "old/deeper");
  auto watcher = start(dir.path(), false);
  EXPECT_EQ(watcher->watched_folder_count(), 1u);

  test::write_file(dir / "old/deeper/file", "x");
  test::make_dirs(dir / "fresh");
  test::write_file(dir / "fresh/inside", "x");
  EXPECT_TRUE(reports.eventually_saw(dir / "fresh", {FsEventKind::creation}));
  // Once the marker is seen, any event from the writes above would have been reported too, which
  // gives the two negative checks their meaning.
  settle(dir.path());
  EXPECT_FALSE(reports.saw_entry_below(dir / "old"));
  EXPECT_FALSE(reports.saw_entry_below(dir / "fresh"));
  EXPECT_EQ(watcher->watched_folder_count(), 1u);
}

TEST_F(InotifyWatcherTest, ARecursiveFolderReportsEntriesAtAnyDepth) {
  test::make_dirs(dir / "a/b/c");
  test::make_dirs(dir / ".hidden/inner");
  auto watcher = start(dir.path(), true);
  EXPECT_EQ(watcher->watched_folder_count(), 4u);  // the folder, a, a/b, a/b/c; no dot-folders

  test::write_file(dir / "a/b/c/deep.txt", "x");
  EXPECT_TRUE(reports.eventually_saw(dir / "a/b/c/deep.txt", {FsEventKind::creation}));
  // The registration itself reports nothing of what was already there.
  EXPECT_FALSE(reports.saw(dir / "a/b"));
}

TEST_F(InotifyWatcherTest, NewFoldersAreWatchedAndWhatAppearedBeforeIsReported) {
  auto watcher = start(dir.path(), true);
  // Created in one go, faster than the watcher can add its watches.
  std::filesystem::create_directories(dir / "x/y/z");
  // Files written before their folder has a watch produce no kernel event. They can be reported
  // only if the watcher lists a new folder after adding its watch, and it reports what it finds as
  // creations.
  for (const char* name : {"x/1", "x/y/2", "x/y/z/3"}) test::write_file(dir / name, name);

  for (const char* path : {"x", "x/y", "x/y/z", "x/1", "x/y/2", "x/y/z/3"}) {
    EXPECT_TRUE(reports.eventually_saw(dir / path, {FsEventKind::creation})) << path;
  }
  // Four are the root, x, x/y and x/y/z. Waiting for them ensures that the file written next is
  // caught by a live watch and not by the listing of a new folder.
  EXPECT_TRUE(test::eventually([&] { return watcher->watched_folder_count() == 4u; }));
  test::write_file(dir / "x/y/z/later", "");
  EXPECT_TRUE(reports.eventually_saw(dir / "x/y/z/later", {FsEventKind::creation}));
}

TEST_F(InotifyWatcherTest, RemovedFoldersAreForgotten) {
  test::make_dirs(dir / "gone/sub");
  auto watcher = start(dir.path(), true);
  EXPECT_EQ(watcher->watched_folder_count(), 3u);
  std::filesystem::remove_all(dir / "gone");
  EXPECT_TRUE(test::eventually([&] { return watcher->watched_folder_count() == 1u; }));
  settle(dir.path());
  // An ordinary removal has to be handled from its own events, without falling back to a rescan.
  EXPECT_TRUE(reports.of_type<RescanRequest>().empty());
}

TEST_F(InotifyWatcherTest, AFolderRenamedInsideTheTreeIsFollowed) {
  test::make_dirs(dir / "before/sub");
  auto watcher = start(dir.path(), true);
  std::filesystem::rename(dir / "before", dir / "after");
  // A kernel watch follows the folder and not its path, so after a rename the watcher must correct
  // the paths it remembers. Settling first makes sure the rename has been handled before the file
  // below is written.
  settle(dir.path());
  test::write_file(dir / "after/sub/file", "x");
  EXPECT_TRUE(reports.eventually_saw(dir / "after/sub/file", {FsEventKind::creation}));
  EXPECT_FALSE(reports.saw(dir / "before/sub/file"));
  EXPECT_EQ(watcher->watched_folder_count(), 3u);
  EXPECT_TRUE(reports.of_type<RescanRequest>().empty());
}

TEST_F(InotifyWatcherTest, AFolderMovedOutIsNoLongerWatched) {
  TempDir outside;
  test::make_dirs(dir / "leaving/sub");
  auto watcher = start(dir.path(), true);
  std::filesystem::rename(dir / "leaving", outside / "left");
  // The watches would go on working at the new place, so the watcher has to end them itself. The
  // count drops to the root alone before anything is written there, which makes a later report
  // from the moved folder an error.
  EXPECT_TRUE(test::eventually([&] { return watcher->watched_folder_count() == 1u; }));
  test::write_file(outside / "left/sub/file", "x");
  settle(dir.path());
  EXPECT_FALSE(reports.saw_entry_below(dir / "leaving/sub"));
}

TEST_F(InotifyWatcherTest, AFolderMovedInIsWatchedAndItsContentsReported) {
  TempDir outside;
  test::make_dirs(outside / "arriving/sub");
  test::write_file(outside / "arriving/sub/file", "x");
  auto watcher = start(dir.path(), true);
  std::filesystem::rename(outside / "arriving", dir / "arrived");
  // The arriving folder has a kernel event of its own, a move and therefore a change. Its contents
  // have none, so they are found by listing and reported as creations.
  EXPECT_TRUE(reports.eventually_saw(dir / "arrived", {FsEventKind::change}));
  EXPECT_TRUE(reports.eventually_saw(dir / "arrived/sub/file", {FsEventKind::creation}));
  EXPECT_TRUE(test::eventually([&] { return watcher->watched_folder_count() == 3u; }));
}

TEST_F(InotifyWatcherTest, OverlappingRegistrationsNameEachPathOnce) {
  test::make_dirs(dir / "inner");
  auto watcher = start(dir.path(), true);
  ASSERT_TRUE(watcher->watch(dir / "inner", true));
  // Within one inotify instance a folder has a single watch however often it is added, so inner
  // counts once although two registrations cover it.
  EXPECT_EQ(watcher->watched_folder_count(), 2u);
  test::write_file(dir / "inner/file", "");
  ASSERT_TRUE(reports.eventually_saw(dir / "inner/file", {FsEventKind::creation}));
  settle(dir.path());
  EXPECT_EQ(reports.most_in_one_event(dir / "inner/file"), 1u);
}

// A tree of `breadth` folders each holding `breadth` folders.
void make_wide_tree(const std::string& root, int breadth) {
  for (int outer = 0; outer < breadth; ++outer) {
    for (int inner = 0; inner < breadth; ++inner) {
      test::make_dirs(root + "/" + std::to_string(outer) + "/" + std::to_string(inner));
    }
  }
}

TEST_F(InotifyWatcherTest, AStopEndsTheRegistrationOfATreeBetweenTwoFolders) {
  make_wide_tree(dir / "tree", 20);
  auto watcher = InotifyWatcher::create(reports.callback());
  ASSERT_TRUE(watcher);

  engine::StopSignal running;
  ASSERT_TRUE((*watcher)->watch(dir / "tree", true, &running));
  // With a breadth of 20 this is the root, 20 outer and 400 inner folders, 421 in all. A signal
  // that is not raised leaves the crawl complete.
  EXPECT_EQ((*watcher)->watched_folder_count(), 1u + 20u + 20u * 20u);

  engine::StopSignal stopped;
  stopped.request();
  auto other = InotifyWatcher::create(reports.callback());
  ASSERT_TRUE(other);
  // A stop is not a failure: the call still succeeds although the signal was raised beforehand.
  ASSERT_TRUE((*other)->watch(dir / "tree", true, &stopped));
  // The folder itself is watched; the crawl below it ended before its first subfolder.
  EXPECT_EQ((*other)->watched_folder_count(), 1u);
  test::write_file(dir / "tree/new", "");
  EXPECT_TRUE(reports.eventually_saw(dir / "tree/new", {FsEventKind::creation}));
}

// A registered folder that is removed, or moved away, and made again is watched again and swept.
TEST_F(InotifyWatcherTest, ARegisteredFolderMadeAgainIsWatchedAgainWithARescanOfIt) {
  for (const bool moved_away : {false, true}) {
    SCOPED_TRACE(moved_away ? "moved away" : "removed");
    // Each pass has its own root because the reports are kept across both, and a rescan from the
    // first pass must not satisfy the second.
    const std::string root = dir / (moved_away ? "moved" : "removed");
    test::make_dirs(root + "/sub");
    auto watcher = start(root, true);
    EXPECT_EQ(watcher->watched_folder_count(), 2u);
    if (moved_away) {
      std::filesystem::rename(root, dir / "elsewhere");
    } else {
      std::filesystem::remove_all(root);
    }
    // The old tree has to be given up entirely before the folder is made again, so that what
    // follows can come only from the new registration.
    EXPECT_TRUE(test::eventually([&] { return watcher->watched_folder_count() == 0; }));
    test::make_dirs(root + "/again/deeper");
    EXPECT_TRUE(test::eventually([&] {
      for (const auto& rescan : reports.of_type<RescanRequest>()) {
        if (rescan == RescanRequest{"", root}) return true;
      }
      return false;
    }));
    // The three are the root, again and again/deeper. The count is read without waiting, so the
    // new watches must be in place by the time the rescan is reported.
    EXPECT_EQ(watcher->watched_folder_count(), 3u);
    test::write_file(root + "/again/deeper/new", "");
    EXPECT_TRUE(reports.eventually_saw(root + "/again/deeper/new", {FsEventKind::creation}));
    if (moved_away) {
      // The folder moved away is no longer reported under the registered path.
      test::write_file(dir / "elsewhere/sub/stray", "");
      // Written after the stray file, so if the old subfolder were still watched, its event would
      // have been reported before this one.
      test::write_file(root + "/marker", "");
      EXPECT_TRUE(reports.eventually_saw(root + "/marker", {FsEventKind::creation}));
      EXPECT_FALSE(reports.saw(root + "/sub/stray"));
    }
  }
}

TEST_F(InotifyWatcherTest, RegistrationFailuresAreTheSystemsErrors) {
  auto watcher = InotifyWatcher::create(reports.callback());
  ASSERT_TRUE(watcher);
  test::write_file(dir / "plain", "");
  auto missing = (*watcher)->watch(dir / "missing", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // Inotify itself can watch plain files, so refusing one is a rule of this watcher.
  auto file = (*watcher)->watch(dir / "plain", false);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

TEST_F(InotifyWatcherTest, AQueueOverflowAsksForARescan) {
  int max_queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  // An unreadable limit leaves the value at 0 and skips the test. So does a very large one, since
  // the test creates more files than the limit.
  if (max_queued <= 0 || max_queued > 200000) GTEST_SKIP() << "queue limit " << max_queued;

  // The reader is held in its first callback while the kernel queue fills up.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  auto watcher = InotifyWatcher::create([&](WatcherReport report) {
    // Only the first report blocks. Later ones must pass straight through, also because setting
    // the promise a second time would throw.
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
    reports.add(std::move(report));
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch(dir.path(), false));
  test::write_file(dir / "first", "");
  // The reader has to be stuck before the flood starts, or it would drain the queue as fast as it
  // fills.
  entered.get_future().wait();
  // Each file brings at least one event with its own name, so the kernel cannot merge them. A
  // limit of 16384 gives 16484 files, enough to overflow the queue.
  for (int i = 0; i < max_queued + 100; ++i) test::write_file(dir / ("f" + std::to_string(i)), "");
  release.set_value();

  EXPECT_TRUE(test::eventually([&] { return !reports.of_type<RescanRequest>().empty(); }));
  auto rescans = reports.of_type<RescanRequest>();
  ASSERT_FALSE(rescans.empty());
  EXPECT_EQ(rescans.front().reason, "the file-system event queue overflowed; rescanning");
}

// The run of the limit test in a child process of its own: it lowers the watch limit in a new
// user namespace, which only a single-threaded process may enter. Returns 77 when it cannot.
int run_under_watch_limit(const std::string& folder, const std::string& other) {
  // Read before entering the namespace, because until the maps are written the process has no
  // mapped ids there.
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER) != 0) return 77;
  auto write = [](const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // Flushing makes the kernel accept or refuse the text now, so the stream's state tells the
    // result.
    out.flush();
    return static_cast<bool>(out);
  };
  // The order matters: an unprivileged process may write gid_map only after setgroups is denied,
  // and the limit can be lowered only with the rights the namespace gives. The text "0 1000 1"
  // would map id 0 inside to user 1000 outside, for one id.
  if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + uid + " 1") ||
      !write("/proc/self/gid_map", "0 " + gid + " 1") ||
      !write("/proc/sys/user/max_inotify_watches", "4")) {
    return 77;
  }
  Reports reports;
  auto watcher = InotifyWatcher::create(reports.callback());
  // Assertions made in the child would not reach the parent's test result, so failures go to
  // stderr and become exit status 1.
  auto fail_with = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  };
  if (!watcher) return fail_with("create: " + watcher.error());
  // Reaching the limit below the root does not fail the registration. Only a root that cannot be
  // watched itself is refused, as the second one is.
  if (auto watched = (*watcher)->watch(folder, true); !watched) {
    return fail_with("watch: " + watched.error());
  }
  if ((*watcher)->watched_folder_count() != 4) return fail_with("not 4 folders watched");
  auto refused = (*watcher)->watch(other, false);
  const std::string limit_text =
      "the inotify watch limit is reached (fs.inotify.max_user_watches = ";
  // Compared as a prefix, because the number that follows depends on the system.
  if (refused || refused.error().rfind(limit_text, 0) != 0) return fail_with("second root watched");
  auto errors = reports.of_type<WatcherError>();
  // The limit is met again by the second registration, yet it is reported only once.
  if (errors.size() != 1) return fail_with("not one report: " + std::to_string(errors.size()));
  if (errors[0].text.rfind(limit_text, 0) != 0 ||
      errors[0].text.find("on are polled instead") == std::string::npos) {
    return fail_with("report: " + errors[0].text);
  }
  // The folders left unwatched (four of the eight subfolders, and the second registration) are
  // handed on to be polled.
  auto unwatched = reports.of_type<FolderToPoll>();
  // The limit of 4 covers the folder and three of its eight subfolders. The five left over and the
  // second root make six.
  if (unwatched.size() != 6) return fail_with("unwatched: " + std::to_string(unwatched.size()));
  if (unwatched.back() != FolderToPoll{other, false, ""}) return fail_with("second root not polled");
  if (refused.error().find("; it is polled instead") == std::string::npos) {
    return fail_with("refusal: " + refused.error());
  }
  return 0;
}

TEST(InotifyWatchLimit, IsNamedOnceAndTheRestIsPolled) {
  TempDir dir;
  TempDir other;
  for (int i = 0; i < 8; ++i) test::make_dirs(dir / ("sub" + std::to_string(i)));
  // The child starts with just the forking thread, which is what lets it enter a user namespace.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Leaving with _exit skips the destructors and the test framework's shutdown. The temporary
  // folders belong to the parent, which removes them.
  if (child == 0) ::_exit(run_under_watch_limit(dir.path(), other.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace to lower the limit in";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace daon::watcher
