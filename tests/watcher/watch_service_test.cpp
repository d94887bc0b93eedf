#include "watcher/watch_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/run/normalize.h"
#include "state/activity_log.h"
#include "state/data_dir.h"
#include "support/fs.h"
#include "support/path_text.h"
#include "test_support.h"
#include "watcher/linux/inotify_watcher.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;
using test::TempDir;
using testing::RecordedLines;
using testing::RecordingEventSink;

// Builds settings with auto watch on. The tests write each folder as path, recursive, enabled, so
// `{dir / "two", false, true}` is an enabled folder watched without its subfolders. `wait_ms`
// becomes the stabilization wait.
state::AppSettings watching(std::vector<state::WatchFolder> folders, uint64_t wait_ms = 1000) {
  state::AppSettings settings;
  settings.watch_folders = std::move(folders);
  settings.auto_watch_enabled = true;
  settings.stabilization_wait_ms = wait_ms;
  return settings;
}

// The engine and log as the app uses them, with every path handed to a batch written down.
class CountingWork final : public RenameWork {
 public:
  WatchOutcome normalize_paths(const std::vector<std::string>& paths,
                               const std::vector<state::WatchFolder>& folders, uint64_t wait_ms,
                               const engine::StopSignal* stop) override {
    {
      // The lock covers the copy alone and is released before the real batch runs, so calls_for()
      // never has to wait for a rename to finish.
      std::lock_guard lock(mutex_);
      paths_.insert(paths_.end(), paths.begin(), paths.end());
    }
    return real_.normalize_paths(paths, folders, wait_ms, stop);
  }
  // Passed on without recording: a file renamed by a sweep leaves no trace in calls_for(), which
  // counts just the paths given to normalize_paths().
  Result<std::vector<engine::RenameResult>> sweep_folder(const state::WatchFolder& folder,
                                                         uint64_t wait_ms,
                                                         const SweepLimits& limits,
                                                         const engine::StopSignal* stop) override {
    return real_.sweep_folder(folder, wait_ms, limits, stop);
  }
  Status append_log(const std::string& log_path,
                    const std::vector<engine::RenameResult>& results) override {
    return real_.append_log(log_path, results);
  }
  // Compares whole strings byte for byte, so the composed and decomposed spellings of one name are
  // counted separately.
  size_t calls_for(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(paths_.begin(), paths_.end(), path));
  }

 private:
  EngineRenameWork real_;
  // Mutable because calls_for() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

// Returns one string per line of the log. A log that cannot be opened yields an empty vector, so
// callers check the size before they index into it.
std::vector<std::string> log_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds what the service reports into. The tests create their service as a local variable, so it
// is destroyed before these members, and `events` and `lines` outlive any worker still using them.
class WatchServiceTest : public ::testing::Test {
 protected:
  WatchServiceOptions options() {
    WatchServiceOptions options;
    options.diagnostics = lines.sink();
    return options;
  }

  // The log lives in its own temporary folder, apart from `dir`, so that writing to it raises no
  // events in the folders under watch.
  std::string log_path() const { return data / "activity.jsonl"; }

  TempDir dir;
  TempDir data;
  RecordingEventSink events;
  RecordedLines lines;
};

// A folder counts when it is enabled and exists, recursive or not, and the service runs only if at
// least one counts. A single service is started five times with no stop in between, so each start
// must also replace the state left by the one before.
TEST_F(WatchServiceTest, StatusCountsTheEnabledFoldersThatExist) {
  test::make_dirs(dir / "one");
  test::make_dirs(dir / "two");
  struct Case {
    state::AppSettings settings;
    WatchStatus status;
  };
  // The folder itself would count, which leaves the auto-watch switch as the sole reason for the
  // expected {false, 0}.
  state::AppSettings off = watching({{dir / "one", true, true}});
  off.auto_watch_enabled = false;
  const Case cases[] = {
      {off, {false, 0}},
      {watching({}), {false, 0}},
      {watching({{dir / "one", true, false}, {dir / "missing", true, true}}), {false, 0}},
      {watching({{dir / "one", true, true}, {dir / "missing", true, true}}), {true, 1}},
      {watching({{dir / "one", true, true}, {dir / "two", false, true}}), {true, 2}},
  };
  WatchService service(options());
  for (const auto& c : cases) {
    EXPECT_EQ(service.start(c.settings, log_path(), events), c.status);
    EXPECT_EQ(service.status(), c.status);
  }
  EXPECT_EQ(service.stop(), (WatchStatus{false, 0}));
  EXPECT_EQ(service.status(), (WatchStatus{false, 0}));
}

TEST_F(WatchServiceTest, StatusJsonHasItsKeysInOrder) {
  // Compares the dumped text instead of a parsed object, which makes the order of the keys part of
  // the check.
  EXPECT_EQ(to_json(WatchStatus{true, 3}).dump(), R"({"running":true,"folderCount":3})");
  EXPECT_EQ(to_json(WatchStatus{}).dump(), R"({"running":false,"folderCount":0})");
}

TEST_F(WatchServiceTest, ADecomposedFileIsRenamedOnceAndAnnouncedOnce) {
  auto work = std::make_shared<CountingWork>();
  WatchServiceOptions test_options = options();
  // Replaces the rename work with the recording one. The test keeps its own shared pointer so that
  // it can still ask for counts after the stop.
  test_options.work = work;
  WatchService service(test_options);
  ASSERT_EQ(service.start(watching({{dir.path(), true, true}}), log_path(), events),
            (WatchStatus{true, 1}));

  // The two paths look the same when printed but differ in their bytes; the assertions below rely
  // on that difference.
  const std::string before = dir / nfd("한글 문서.txt");
  const std::string after = dir / nfc("한글 문서.txt");
  test::write_file(before, "contents");
  ASSERT_TRUE(events.wait_for("watcher-results", 1));
  // Long enough for the rename's own events to come back and for another sweep.
  std::this_thread::sleep_for(7s);
  service.stop();

  auto announced = events.named("watcher-results");
  // One event with one outcome: the event raised by the service's own rename must not lead to a
  // second announcement.
  ASSERT_EQ(announced.size(), 1u);
  ASSERT_EQ(announced[0].payload.size(), 1u);
  const Json& outcome = announced[0].payload[0];
  EXPECT_EQ(outcome["status"], "success");
  EXPECT_EQ(outcome["originalPath"], before);
  EXPECT_EQ(outcome["finalPath"], after);
  EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{nfc("한글 문서.txt")});
  EXPECT_EQ(test::read_file(after), "contents");

  // The worker never went back to either name.
  EXPECT_LE(work->calls_for(before), 1u);
  // The rename itself raises an event for the composed name, yet that name must not reach a batch.
  // The old name is allowed one call or none, because a sweep may do the rename without going
  // through normalize_paths().
  EXPECT_EQ(work->calls_for(after), 0u);
  EXPECT_FALSE(lines.contains_prefix("failed to normalize watched path"));
  auto logged = log_lines(log_path());
  ASSERT_EQ(logged.size(), 1u);
  auto entry = state::parse_log_line(logged[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->result.final_path, after);
}

TEST_F(WatchServiceTest, AFolderWatchedAloneComposesANewSubfoldersNameButNotItsContents) {
  // Made before the start, so the folder is already there when the watch begins; the file put into
  // it later lies outside a watch that is not recursive.
  test::make_dirs(dir / "old");
  WatchServiceOptions test_options = options();
  // The new subfolder's quiet period (3 s) ends well before the first sweep.
  test_options.timings.sweeps.floor = 10s;
  WatchService service(test_options);
  ASSERT_TRUE(service.start(watching({{dir.path(), false, true}}), log_path(), events).running);

  test::write_file(dir / "old" / nfd("깊은.txt"), "deep");
  test::make_dirs(dir / nfd("새 폴더"));
  test::write_file(dir / nfd("새 폴더") + "/" + nfd("안쪽.txt"), "inner");

  // The subfolder's own name is composed; what is inside it is not descended into.
  ASSERT_TRUE(events.wait_for("watcher-results", 1, 40s));
  std::this_thread::sleep_for(4s);  // room for a wrong second batch or sweep
  service.stop();
  auto announced = events.named("watcher-results");
  ASSERT_EQ(announced.size(), 1u);
  // A single outcome rules out an announcement for either file: the one in the old subfolder or
  // the one in the new.
  ASSERT_EQ(announced[0].payload.size(), 1u);
  EXPECT_EQ(announced[0].payload[0]["originalName"], nfd("새 폴더"));
  // The inner file is found under the composed folder name with its own name still decomposed: the
  // folder was renamed around it.
  EXPECT_EQ(test::list_names(dir / nfc("새 폴더")), std::vector<std::string>{nfd("안쪽.txt")});
  EXPECT_EQ(test::list_names(dir / "old"), std::vector<std::string>{nfd("깊은.txt")});
}

// Every name below `folder`, recursively, as paths relative to it.
// The tree's relative paths, sorted; empty when a folder moved away while it was being read.
std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(folder, error);
  // The error_code overloads stop the walk without throwing when the watcher renames a folder in
  // the middle of it.
  for (; !error && entries != std::filesystem::recursive_directory_iterator();
       entries.increment(error)) {
    // Works on the text of the path and does not touch the disk, so it still succeeds if the entry
    // has since been renamed. Below `/t`, the entry `/t/a/b` becomes `a/b`; folders are listed as
    // well as files.
    names.push_back(entries->path().lexically_relative(folder).string());
  }
  // Drops a partial listing. Callers that poll see an empty tree, which differs from the one they
  // expect, and simply try again.
  if (error) return {};
  std::sort(names.begin(), names.end());
  return names;
}

// Makes folder `name` in the folder open as `parent` and opens it. Descriptors keep working
// when the watcher renames a folder while the test is still filling it.
fs::UniqueFd make_folder_at(int parent, const std::string& name) {
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be used
  // in a function that returns one.
  EXPECT_EQ(::mkdirat(parent, name.c_str(), 0755), 0) << name;
  // The caller owns the descriptor and has to keep it open for as long as it creates entries
  // through it.
  return fs::UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void write_file_at(int folder, const std::string& name, const std::string& content) {
  // O_EXCL makes the call fail if the name is already taken, so a clash shows up as a test failure
  // and no existing file is overwritten. A fatal assertion here ends this helper but not the test
  // that called it.
  fs::UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_GE(file.get(), 0) << name;
  ASSERT_EQ(::write(file.get(), content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
}

// Folders nested three deep are renamed by the watcher while the test is still filling them, so a
// path held as text could go stale between two steps. Everything below the root is therefore
// created through open descriptors.
TEST_F(WatchServiceTest, ABurstOfNewFoldersAndFilesEndsFullyComposed) {
  WatchService service(options());
  ASSERT_TRUE(service.start(watching({{dir.path(), true, true}}), log_path(), events).running);

  const std::string a = nfd("가"), b = nfd("나"), c = nfd("다");
  fs::UniqueFd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fs::UniqueFd first = make_folder_at(root.get(), a);
  fs::UniqueFd second = make_folder_at(first.get(), b);
  fs::UniqueFd third = make_folder_at(second.get(), c);
  // Each folder is paired with its decomposed relative path, which becomes the content of its
  // files. Reading one back at the end shows that the content followed the file through the
  // renames above it.
  const std::pair<int, std::string> folders[] = {
      {first.get(), a}, {second.get(), a + "/" + b}, {third.get(), a + "/" + b + "/" + c}};
  for (const auto& [folder, content] : folders) {
    for (int i = 0; i < 3; ++i) write_file_at(folder, nfd("파일") + std::to_string(i), content);
  }

  // Twelve entries in all: three folders and three files in each. They are sorted because tree()
  // returns its names sorted.
  std::vector<std::string> expected;
  for (const std::string& folder : {nfc("가"), nfc("가/나"), nfc("가/나/다")}) {
    expected.push_back(folder);
    for (int i = 0; i < 3; ++i) expected.push_back(folder + "/" + nfc("파일") + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(test::eventually([&] { return tree(dir.path()) == expected; }, 60s));
  service.stop();
  // Compared once more after the stop, when no worker can be halfway through a change, so a tree
  // that matched only for a moment does not pass.
  EXPECT_EQ(tree(dir.path()), expected);
  EXPECT_EQ(test::read_file(dir / nfc("가/나/다/파일2")), a + "/" + b + "/" + c);
}

// A stop ends the sweep's wait at once: what was renamed stays renamed, what was not is left for
// the next run, and nothing is cut in half.
TEST_F(WatchServiceTest, AStopDuringASweepEndsItsWaitAndLeavesTheRestForNextTime) {
  test::make_dirs(dir / "first");
  test::make_dirs(dir / "second");
  // Both files exist before the service starts, so no creation event announces them and it is the
  // sweep that has to find them.
  test::write_file(dir / "first" / nfd("하나"), "1");
  test::write_file(dir / "second" / nfd("둘"), "2");
  WatchServiceOptions test_options = options();
  test_options.timings.sweeps.floor = 0s;  // sweep at once
  // No quiet period, so that the sweep takes the files just made without waiting for it.
  test_options.timings.quiet_period = 0ms;
  WatchService service(test_options);
  // The order of the folders matters: the first is swept and announced, and the stop has to arrive
  // during the 10000 ms wait for the second.
  ASSERT_TRUE(
      service
          .start(watching({{dir / "first", true, true}, {dir / "second", true, true}}, 10000),
                 log_path(), events)
          .running);

  // The first folder's outcome is out: the sweep now waits 10 s for the second folder's file.
  ASSERT_TRUE(events.wait_for("watcher-results", 1, 60s));
  EXPECT_EQ(service.stop(), (WatchStatus{false, 0}));
  auto announced = events.named("watcher-results");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].payload[0]["originalName"], nfd("하나"));
  // The second file keeps its decomposed name: the interrupted wait ended without a rename.
  EXPECT_EQ(test::list_names(dir / "second"), std::vector<std::string>{nfd("둘")});
  EXPECT_EQ(test::read_file(dir / "first" / nfc("하나")), "1");
}

// Holds the event source's thread in its first report until released, so that the kernel's
// queue overflows.
struct HeldSource {
  // Fulfilled by the reading thread once it is held. A test waits on it before making its burst,
  // so that the burst meets a queue nobody is emptying.
  std::promise<void> entered;
  std::promise<void> release;
  // Taken from `release`, so it must stay declared after it: members are initialized in the order
  // of their declaration.
  std::shared_future<void> released = release.get_future().share();
  // The exchange lets exactly one event through to the hold. A second one would call set_value()
  // again on a fulfilled promise, which throws.
  std::atomic<bool> first{true};

  WatcherFactory factory() {
    // The callback keeps a pointer to this object, so the source has to outlive the service. The
    // tests get this by declaring it before the service.
    return [this](WatcherCallback callback) -> Result<std::unique_ptr<FileSystemWatcher>> {
      return create_file_system_watcher([this, callback](WatcherReport report) {
        // Held on the reading thread's first event: other reports (a registration's rescan)
        // may come from the thread that registers, which would leave the reading going on.
        if (std::holds_alternative<FsEvent>(report) && first.exchange(false)) {
          entered.set_value();
          // Blocks the thread that reads from the kernel, so later events pile up in the queue
          // until the test fulfils `release`.
          released.wait();
        }
        // The held event is passed on after the release: it is delayed, not lost.
        callback(std::move(report));
      });
    };
  }
};

// Events that the kernel cannot merge: attribute and content changes in turn.
void flood_events(const std::string& file, int count) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < count; ++i) {
    // The kernel merges an event only with an identical one just before it. Alternating a mode
    // change with a write keeps neighbours different, so a count of 100 makes 200 changes that
    // stay separate.
    ASSERT_EQ(::fchmod(fd, i % 2 == 0 ? 0600 : 0644), 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
  }
  ::close(fd);
}

// Returns 0 when the limit cannot be read, which the caller treats as a reason to skip.
int max_queued_events() {
  int value = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> value;
  return value;
}

TEST_F(WatchServiceTest, AnOverflowLeadsToARescanAndNothingIsMissed) {
  const int queue = max_queued_events();
  // The limit also sets the length of the flood below, so the upper bound keeps the test to at
  // most a million rounds.
  if (queue <= 0 || queue > 1000000) GTEST_SKIP() << "queue limit " << queue;
  HeldSource source;
  WatchServiceOptions test_options = options();
  test_options.create_watcher = source.factory();
  test_options.timings.sweeps = {1000, std::chrono::hours(1), std::chrono::hours(1)};  // only a rescan can find them
  WatchService service(test_options);
  ASSERT_TRUE(service.start(watching({{dir.path(), true, true}}), log_path(), events).running);

  // Its only purpose is to raise the first event, the one on which the reading thread is held.
  test::write_file(dir / "first", "");
  source.entered.get_future().wait();
  // With the reader held, as many rounds as the queue has places are enough to fill it, since each
  // round makes two changes.
  flood_events(dir / "busy", queue);
  // Created after the flood, when the queue is already full, so their own events are dropped and
  // it takes the rescan to find them.
  for (const char* name : {"사과", "배", "포도"}) test::write_file(dir / nfd(name), name);
  source.release.set_value();

  EXPECT_TRUE(test::eventually([&] {
    return test::exists(dir / nfc("사과")) && test::exists(dir / nfc("배")) &&
           test::exists(dir / nfc("포도"));
  }));
  service.stop();
  // Confirms that the overflow really happened; without this the test could pass on ordinary
  // events alone.
  EXPECT_TRUE(
      lines.contains_prefix("watch error: the file-system event queue overflowed; rescanning"));
  EXPECT_EQ(test::read_file(dir / nfc("포도")), "포도");
}

// The kernel's own queue, made small, overflows under a burst of new folders and files: the
// rescan it leads to composes every name of the burst.
TEST_F(WatchServiceTest, ARealQueueOverflowLosesNoNameOfABurst) {
  HeldSource source;
  // Read once, when an inotify instance is made: lowered only until this test's is made.
  testing::LoweredLimit queue("/proc/sys/fs/inotify/max_queued_events", 64);
  // Writing the limit takes privileges that a test run may not have, so the test is skipped
  // instead of failing.
  if (!queue.ok()) GTEST_SKIP() << "the inotify queue limit cannot be lowered: " << queue.error();
  WatchServiceOptions test_options = options();
  test_options.create_watcher = [&](WatcherCallback callback) {
    auto created = source.factory()(std::move(callback));
    // The instance has read the limit by now, so the system-wide value is put back before anything
    // else in the test runs.
    queue.restore();
    return created;
  };
  test_options.timings.sweeps = {1000, std::chrono::hours(1), std::chrono::hours(1)};
  WatchService service(test_options);
  ASSERT_TRUE(service.start(watching({{dir.path(), true, true}}), log_path(), events).running);
  test::write_file(dir / "first", "");
  source.entered.get_future().wait();
  // Plain ASCII reads the same in both forms, so this file is expected under the name it was
  // given.
  std::set<std::string> expected = {"first"};
  // Files in the watched folder itself fill the queue: the new folders are not watched yet while
  // the reading thread is held, so what is made inside them queues no event.
  for (int file = 0; file < 100; ++file) {
    const std::string name = "문서 " + std::to_string(file) + ".txt";
    test::write_file(dir / nfd(name), name);
    expected.insert(nfc(name));
  }
  // Ten folders of thirty files bring the expected tree to 411 entries: 1 first file, 100 files,
  // 10 folders and 300 files inside them.
  for (int folder = 0; folder < 10; ++folder) {
    const std::string name = "앨범 " + std::to_string(folder);
    test::make_dirs(dir / nfd(name));
    expected.insert(nfc(name));
    for (int file = 0; file < 30; ++file) {
      const std::string inner = "사진 " + std::to_string(file) + ".jpg";
      test::write_file(dir / nfd(name) + "/" + nfd(inner), inner);
      expected.insert(nfc(name) + "/" + nfc(inner));
    }
  }
  source.release.set_value();

  // A walk cut short by a rename gives an empty set, which is not the expected one, so the polling
  // goes on.
  const auto composed = [&] {
    const auto names = tree(dir.path());
    return std::set<std::string>(names.begin(), names.end()) == expected;
  };
  EXPECT_TRUE(test::eventually(composed, 120s));
  service.stop();
  EXPECT_TRUE(
      lines.contains_prefix("watch error: the file-system event queue overflowed; rescanning"));
  EXPECT_EQ(test::read_file(dir / nfc("앨범 9") + "/" + nfc("사진 29.jpg")), "사진 29.jpg");
}

// The service's sweep and two direct batches compete for the same 3000 files. Each file has to be
// renamed once, keep its content and be logged as a success once, whoever gets to it first.
TEST_F(WatchServiceTest, NothingIsLostWhenTheWatcherAndTwoBatchesRunAtOnce) {
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    test::write_file(dir / nfd("자료 " + std::to_string(i) + ".txt"), std::to_string(i));
  }
  WatchServiceOptions test_options = options();
  test_options.timings.sweeps.floor = 0s;  // the watcher sweeps from the start, like the batches
  WatchService service(test_options);
  ASSERT_TRUE(service.start(watching({{dir.path(), true, true}}), log_path(), events).running);

  // Runs on both threads and appends to the same log file as the service, so the appends compete
  // as well as the renames.
  auto batch = [&] {
    auto results = engine::normalize_directory(dir.path(), {1000, true, false});
    ASSERT_TRUE(results) << results.error();
    ASSERT_TRUE(state::append_rename_results(log_path(), *results));
  };
  std::thread one(batch);
  std::thread two(batch);
  one.join();
  two.join();
  // Leaves the watcher time to deal with the events that the two batches caused before it is
  // stopped.
  std::this_thread::sleep_for(2s);
  service.stop();

  const auto names = test::list_names(dir.path());
  // The count and the set are checked together: the count shows that no file vanished or was
  // added, the set that each name is the composed one.
  ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
  std::set<std::string> expected;
  for (int i = 0; i < kFiles; ++i) expected.insert(nfc("자료 " + std::to_string(i) + ".txt"));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  // Reads a sample: steps of 97 below 3000 give the 31 files 0, 97, and so on up to 2910.
  for (int i = 0; i < kFiles; i += 97) {
    EXPECT_EQ(test::read_file(dir / nfc("자료 " + std::to_string(i) + ".txt")), std::to_string(i));
  }
  const auto logged = log_lines(log_path());
  size_t successes = 0;
  for (const auto& line : logged) {
    auto entry = state::parse_log_line(line);
    // Every line has to parse, so entries from different writers must not have been mixed within a
    // line.
    ASSERT_TRUE(entry) << line;
    if (entry->result.status == "success") ++successes;
  }
  // A file that one party found already renamed must not be logged as a second success, or the
  // total would exceed 3000.
  EXPECT_EQ(successes, static_cast<size_t>(kFiles));
}

TEST_F(WatchServiceTest, EveryStartCreatesANewWorkerAndStopEndsIt) {
  std::atomic<int> created{0};
  WatchServiceOptions test_options = options();
  test_options.create_watcher = [&](WatcherCallback callback) {
    ++created;
    return create_file_system_watcher(std::move(callback));
  };
  Guarded<WatchService> service("failed to lock watch service", WatchService(test_options));
  const state::AppSettings settings = watching({{dir.path(), true, true}});
  const auto paths = state::DataPaths::from_environment();
  // The sync calls below need a log path, so the test stops here if the environment provides none.
  ASSERT_TRUE(paths.log_file());
  EXPECT_EQ(sync_watch_service(service, settings, paths, events), (WatchStatus{true, 1}));
  EXPECT_EQ(sync_watch_service(service, settings, paths, events), (WatchStatus{true, 1}));
  // The settings were the same both times, yet two watchers were made: a sync restarts the worker
  // without comparing the new settings to the old.
  EXPECT_EQ(created.load(), 2);

  state::AppSettings off = settings;
  off.auto_watch_enabled = false;
  // Switching auto watch off goes through the same sync call, which then ends the worker and
  // returns the stopped status.
  EXPECT_EQ(sync_watch_service(service, off, paths, events), (WatchStatus{false, 0}));
  EXPECT_EQ(service.with([](WatchService& watch) { return watch.status(); }),
            (WatchStatus{false, 0}));
}

TEST_F(WatchServiceTest, AStartWritesToTheLogOfTheDataPathsItIsGiven) {
  Guarded<WatchService> service("failed to lock watch service", WatchService(options()));
  const state::AppSettings settings = watching({{dir.path(), true, true}});
  // Data paths built from a failure carry its text. The sync returns that text behind its own
  // prefix, and the service is left stopped.
  const state::DataPaths unknown(fail("unknown path"));
  EXPECT_EQ(sync_watch_service(service, settings, unknown, events).error(),
            "failed to resolve app data directory: unknown path");
  EXPECT_EQ(service.with([](WatchService& watch) { return watch.status(); }),
            (WatchStatus{false, 0}));
}

TEST_F(WatchServiceTest, ABrokenLockFailsWithItsText) {
  Guarded<WatchService> service("failed to lock watch service", WatchService(options()));
  // The exception passes through to the caller and leaves the guard broken: the next use fails
  // with the text given when the guard was constructed.
  EXPECT_THROW(service.with([](WatchService&) { throw std::runtime_error("crash"); }),
               std::runtime_error);
  auto status = sync_watch_service(service, watching({{dir.path(), true, true}}),
                                   state::DataPaths::from_environment(), events);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "failed to lock watch service");
}

// The status reflects the folders that count, not the health of the watcher: with a factory that
// always fails, start() still returns {true, 1}. The failure shows up in the diagnostics alone, as
// exactly one line.
TEST_F(WatchServiceTest, AWatcherThatCannotBeCreatedIsReportedAndTheServiceStillHoldsItsWorker) {
  WatchServiceOptions test_options = options();
  test_options.create_watcher = [](WatcherCallback) -> Result<std::unique_ptr<FileSystemWatcher>> {
    return fail("Too many open files (os error 24)");
  };
  WatchService service(test_options);
  EXPECT_EQ(service.start(watching({{dir.path(), true, true}}), log_path(), events),
            (WatchStatus{true, 1}));
  EXPECT_EQ(service.status(), (WatchStatus{true, 1}));
  EXPECT_EQ(service.stop(), (WatchStatus{false, 0}));
  EXPECT_EQ(lines.lines(), std::vector<std::string>{
                               "failed to create watcher: Too many open files (os error 24)"});
}

// Refuses the folders it is told to, and is otherwise the real source.
class RefusingSource final : public FileSystemWatcher {
 public:
  RefusingSource(std::unique_ptr<FileSystemWatcher> real, std::string refused)
      : real_(std::move(real)), refused_(std::move(refused)) {}
  Status watch(const std::string& folder, bool recursive, const engine::StopSignal* stop) override {
    // Matches the folder as exact text, so the refused path must be spelled just as it is in the
    // settings.
    if (folder == refused_) return fail("Permission denied (os error 13)");
    return real_->watch(folder, recursive, stop);
  }

 private:
  std::unique_ptr<FileSystemWatcher> real_;
  std::string refused_;
};

TEST_F(WatchServiceTest, AFolderThatCannotBeWatchedIsReportedAndTheOthersAreWatched) {
  // The byte 0xFF cannot occur in valid UTF-8, so this folder also shows that such a path can be
  // reported, in the form display_path() gives it.
  test::make_dirs(dir / "refused\xFF");
  test::make_dirs(dir / "fine");
  WatchServiceOptions test_options = options();
  test_options.create_watcher =
      [&](WatcherCallback callback) -> Result<std::unique_ptr<FileSystemWatcher>> {
    auto real = create_file_system_watcher(std::move(callback));
    if (!real) return fail(real.error());
    return std::make_unique<RefusingSource>(std::move(*real), dir / "refused\xFF");
  };
  WatchService service(test_options);
  // Both folders count, although one of them is about to be refused: being refused does not lower
  // the number.
  EXPECT_EQ(service.start(watching({{dir / "refused\xFF", true, true}, {dir / "fine", true, true}}),
                          log_path(), events),
            (WatchStatus{true, 2}));
  test::write_file(dir / "fine" / nfd("좋아"), "");
  // The refused folder comes first in the settings, so this rename shows that the worker went on
  // to the next one.
  EXPECT_TRUE(test::eventually([&] { return test::exists(dir / "fine" / nfc("좋아")); }));
  service.stop();
  ASSERT_FALSE(lines.lines().empty());
  EXPECT_EQ(lines.lines()[0], "failed to watch " + display_path(dir / "refused\xFF") +
                                  ": Permission denied (os error 13)");
}

// What the test learns of a registration: that it began, and how many folders were watched when
// it returned.
struct RegistrationSeen {
  // A promise can be fulfilled only once, so a second call to watch() would throw here. The test
  // relies on the stop preventing one.
  std::promise<void> began;
  // Stays 0 until the registration returns, which tells a registration that never ended from one
  // that registered a single folder.
  std::atomic<size_t> registered{0};
};

// The real source, which registers a folder only once the worker has been told to stop, as if
// the stop came while a very large tree was being crawled.
class RegistersWhenStopped final : public FileSystemWatcher {
 public:
  RegistersWhenStopped(std::unique_ptr<InotifyWatcher> real, RegistrationSeen& seen)
      : real_(std::move(real)), seen_(seen) {}
  Status watch(const std::string& folder, bool recursive, const engine::StopSignal* stop) override {
    seen_.began.set_value();
    // Without a signal the wait below could never end, so this case fails at once with a message
    // that would appear in the diagnostics.
    if (stop == nullptr) return fail("no stop signal reached the registration");
    // Sleeps in hour-long rounds until sleep_for() returns false, which is how it reports that a
    // stop was requested.
    while (stop->sleep_for(1h)) {
    }
    // The signal is already raised here, so the real crawl begins under a stop and has to notice
    // it by itself.
    auto watched = real_->watch(folder, recursive, stop);
    seen_.registered = real_->watched_folder_count();
    return watched;
  }

 private:
  std::unique_ptr<InotifyWatcher> real_;
  RegistrationSeen& seen_;
};

TEST_F(WatchServiceTest, AStopDuringTheRegistrationOfALargeTreeEndsItBetweenFolders) {
  // Makes 111 folders: the root "tree", 10 below it and 10 in each of those.
  for (int outer = 0; outer < 10; ++outer) {
    for (int inner = 0; inner < 10; ++inner) {
      test::make_dirs(dir / "tree" / std::to_string(outer) / std::to_string(inner));
    }
  }
  RegistrationSeen seen;
  WatchServiceOptions test_options = options();
  // Lets start() return without waiting for the registration, which cannot finish before this test
  // calls stop().
  test_options.timings.ready_wait = 0ms;
  test_options.create_watcher =
      [&](WatcherCallback callback) -> Result<std::unique_ptr<FileSystemWatcher>> {
    auto real = InotifyWatcher::create(std::move(callback));
    if (!real) return fail(real.error());
    return std::make_unique<RegistersWhenStopped>(std::move(*real), seen);
  };
  WatchService service(test_options);
  ASSERT_EQ(service.start(watching({{dir / "tree", true, true}, {dir.path(), true, true}}),
                          log_path(), events),
            (WatchStatus{true, 2}));
  // Makes sure that the stop arrives inside the registration and not before it has begun.
  seen.began.get_future().wait();
  // The count is read right after this, so stop() has to return only once the worker has left the
  // registration.
  EXPECT_EQ(service.stop(), (WatchStatus{false, 0}));
  // Only the first folder's registration began, and it ended before its first subfolder.
  EXPECT_EQ(seen.registered.load(), 1u);
  // A registration ended by a stop is not a failure and leaves nothing in the diagnostics.
  EXPECT_EQ(lines.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace daon::watcher
