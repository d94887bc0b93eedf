#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "engine/run/normalize.h"
#include "engine/run/progress.h"
#include "test_support.h"

namespace daon::engine {
namespace {

using test::list_names;
using test::make_dirs;
using test::nfd;
using test::write_file;

TEST(BatchWait, LeavesAChangingFileAloneWhileTheOthersAreRenamed) {
  test::TempDir dir;
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  write_file(dir / nfd("다.txt"), "c");
  make_dirs(dir / nfd("라"));
  test::Repeating writer([&] { test::append_file(dir / nfd("나.txt"), "more"); });

  auto results = normalize_directory(dir.path(), {100, false, false});
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 4u);
  for (const auto& result : *results) {
    if (result.final_name == "나.txt") {
      EXPECT_EQ(result.status, RenameStatus::failed);
      EXPECT_EQ(result.reason, "Changing");
      EXPECT_EQ(result.final_path, std::nullopt);
    } else {
      EXPECT_EQ(result.status, RenameStatus::success) << result.final_name;
    }
  }
  // Sorted byte-wise: a decomposed name's leading jamo comes before composed syllables.
  EXPECT_EQ(list_names(dir.path()),
            (std::vector<std::string>{nfd("나.txt"), "가.txt", "다.txt", "라"}));
}

// The batch's two samples are taken before any rename; a file that changes after them, while
// earlier targets are being renamed, is caught by the sample just before its own turn.
TEST(BatchWait, SamplesEachFileOnceMoreJustBeforeItsTurn) {
  test::TempDir dir;
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  auto targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 2u);
  const std::string second = targets[1].path;

  RunControl single_pass;
  single_pass.changing_rounds = 0;
  auto results = run_targets(
      targets, {0, false, false},
      [&](const RenameResult& result) {
        if (result.original_path == targets[0].path) test::append_file(second, "late write");
      },
      single_pass);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].status, RenameStatus::success);
  EXPECT_EQ(results[1].status, RenameStatus::failed);
  EXPECT_EQ(results[1].reason, "Changing");
}

// A file written once more during the run gets a round of its own after the others, and is
// renamed once it has settled; the results stay in plan order.
TEST(BatchWait, GivesAFileThatChangedDuringTheRunARoundOfItsOwn) {
  test::TempDir dir;
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  auto targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 2u);
  const std::string second = targets[1].path;
  std::vector<std::string> attempted;
  auto results = run_targets(targets, {0, false, false}, [&](const RenameResult& result) {
    attempted.push_back(result.original_path);
    if (result.original_path == targets[0].path) test::append_file(second, "late write");
  });
  EXPECT_EQ(attempted, (std::vector<std::string>{targets[0].path, second}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].original_path, targets[0].path);
  EXPECT_EQ(results[1].status, RenameStatus::success);
  const std::string first_content = test::read_file(dir / targets[0].final_name);
  EXPECT_EQ(test::read_file(dir / targets[1].final_name),
            (first_content == "a" ? "b" : "a") + std::string("late write"));
}

// A file is stable only when its modification time lies at least the wait in the past, even
// when nothing changes between its two samples.
TEST(BatchWait, RenamesAFileOnlyOnceItsModificationIsAtLeastTheWaitOld) {
  using namespace std::chrono_literals;
  struct Case {
    std::chrono::seconds offset;  // from now
    RenameStatus status;
  };
  // A time ahead of the clock (a NAS or a camera whose clock runs ahead) counts from when the run
  // first sampled the file: two samples that agree over the wait are enough.
  const Case cases[] = {{30min, RenameStatus::success},
                        {-30s, RenameStatus::success},
                        {-72h, RenameStatus::success},
                        {2h, RenameStatus::success}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = dir / nfd("기록.log");
    write_file(path, "line");
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() + c.offset).time_since_epoch());
    timespec times[2] = {{at.count(), 0}, {at.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto targets = scan_directory(dir.path(), false).value();
    RunControl single_pass;
    single_pass.changing_rounds = 0;
    auto results = run_targets(targets, {100, false, false}, {}, single_pass);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, c.status) << c.offset.count();
    if (results[0].status == RenameStatus::failed) {
      EXPECT_EQ(results[0].reason, "Changing");
    }
  }
}

// A writer whose clock runs ahead stamps every write in the future: its samples, the wait apart,
// never agree.
TEST(BatchWait, AFileWrittenWithTimesAheadOfTheClockIsChanging) {
  test::TempDir dir;
  const std::string path = dir / nfd("기록.log");
  write_file(path, "line");
  int writes = 0;
  test::Repeating writer([&] {
    test::append_file(path, "x");
    const auto at = std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::system_clock::now() + std::chrono::minutes(5)).time_since_epoch());
    timespec times[2] = {{at.count(), ++writes}, {at.count(), writes}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  });
  auto targets = scan_directory(dir.path(), false).value();
  RunControl single_pass;
  single_pass.changing_rounds = 0;
  auto results = run_targets(targets, {300, false, false}, {}, single_pass);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::failed);
  EXPECT_EQ(results[0].reason, "Changing");
}

// A folder is renamed only when nothing in its tree is still changing: here a file deep inside
// it keeps being written, so the folder keeps its name while its settled neighbour is renamed.
TEST(BatchWait, LeavesAFolderAloneWhileSomethingInItIsWritten) {
  test::TempDir dir;
  make_dirs(dir / nfd("새 폴더") + "/inner");
  write_file(dir / nfd("새 폴더") + "/inner/log.txt", "");
  make_dirs(dir / nfd("조용한"));
  test::Repeating writer([&] { test::append_file(dir / nfd("새 폴더") + "/inner/log.txt", "x"); });
  RunControl single_pass;
  single_pass.changing_rounds = 0;
  auto targets = scan_directory(dir.path(), true).value();
  auto results = run_targets(targets, {100, true, false}, {}, single_pass);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    if (result.original_name == nfd("새 폴더")) {
      EXPECT_EQ(result.status, RenameStatus::failed);
      EXPECT_EQ(result.reason, "Changing");
    } else {
      EXPECT_EQ(result.status, RenameStatus::success);
    }
  }
  EXPECT_TRUE(test::exists(dir / nfd("새 폴더") + "/inner/log.txt"));
}

// Every file inside a folder is sampled when the round begins and again at the folder's turn, a
// poll interval later at least; a folder is renamed only when the two agree, even with no settle
// delay. Here the folder's first target (a file inside it) is renamed, and then something happens
// inside the folder before the folder's own turn.
TEST(BatchWait, ComparesTheFilesInsideAFolderAtItsTurnWithTheirFirstSamples) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> act;
    RenameStatus folder_status;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, RenameStatus::success},
      {"an append", [](const std::string& folder) { test::append_file(folder + "/log.txt", "x"); },
       RenameStatus::failed},
      {"a new modification time",
       [](const std::string& folder) {
         const std::string path = folder + "/log.txt";
         timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       RenameStatus::failed},
      {"a new file deeper down",
       [](const std::string& folder) { write_file(folder + "/inner/new.txt", "n"); },
       RenameStatus::failed},
      {"a file removed",
       [](const std::string& folder) { ASSERT_EQ(::unlink((folder + "/log.txt").c_str()), 0); },
       RenameStatus::success},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string folder = dir / nfd("새 폴더");
    make_dirs(folder + "/inner");
    write_file(folder + "/log.txt", "line");
    write_file(folder + "/inner/old.txt", "o");
    write_file(folder + "/" + nfd("가.txt"), "a");
    auto targets = scan_directory(dir.path(), true).value();
    ASSERT_EQ(targets.size(), 2u);
    ASSERT_EQ(targets[1].kind, EntryKind::directory);
    RunControl single_pass;
    single_pass.changing_rounds = 0;
    auto results = run_targets(
        targets, {0, true, false},
        [&](const RenameResult& result) {
          if (result.kind == EntryKind::file) c.act(folder);
        },
        single_pass);
    ASSERT_EQ(results.size(), 2u) << c.what;
    EXPECT_EQ(results[0].status, RenameStatus::success) << c.what;
    EXPECT_EQ(results[1].status, c.folder_status) << c.what;
    if (results[1].status == RenameStatus::failed) {
      EXPECT_EQ(results[1].reason, "Changing") << c.what;
      EXPECT_TRUE(test::exists(folder)) << c.what;
    }
  }
}

// A file inside a folder is sampled for itself and for its folder's tree; a file found changing
// at its turn keeps its folder from being renamed too.
TEST(BatchWait, ChecksAFileWhoseFirstSampleCameFromItsFolder) {
  test::TempDir dir;
  const std::string folder = dir / nfd("새 폴더");
  make_dirs(folder);
  write_file(folder + "/" + nfd("가.txt"), "a");
  write_file(folder + "/" + nfd("나.txt"), "b");
  auto targets = scan_directory(dir.path(), true).value();
  ASSERT_EQ(targets.size(), 3u);
  const std::string second = targets[1].path;
  const std::string written = test::read_file(second) + "late write";
  RunControl single_pass;
  single_pass.changing_rounds = 0;
  auto results = run_targets(
      targets, {0, true, false},
      [&](const RenameResult& result) {
        if (result.original_path == targets[0].path) test::append_file(second, "late write");
      },
      single_pass);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, RenameStatus::success);
  EXPECT_EQ(results[1].status, RenameStatus::failed);
  EXPECT_EQ(results[1].reason, "Changing");
  EXPECT_EQ(results[2].status, RenameStatus::failed);
  EXPECT_EQ(results[2].reason, "Changing");
  EXPECT_EQ(test::read_file(second), written);
}

// However short the settle delay, no target is checked sooner than the poll interval after its
// first sample, when nothing else in the batch passes the time.
TEST(BatchWait, ChecksNoTargetSoonerThanThePollIntervalAfterItsFirstSample) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
  };
  const Case cases[] = {
      {"a file", [](const std::string& dir) { write_file(dir + "/" + nfd("가.txt"), "a"); }},
      {"a folder with a file",
       [](const std::string& dir) { write_file(dir + "/" + nfd("새 폴더") + "/log.txt", "l"); }},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    c.make(dir.path());
    auto targets = scan_directory(dir.path(), true).value();
    ASSERT_EQ(targets.size(), 1u) << c.what;
    const auto start = std::chrono::steady_clock::now();
    auto results = run_targets(targets, {0, false, false});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(results.size(), 1u) << c.what;
    EXPECT_EQ(results[0].status, RenameStatus::success) << c.what;
    EXPECT_GE(took, kPollInterval) << c.what;
  }
}

// A stop ends the wait at once: nothing is renamed and no result is made up.
TEST(BatchWait, AStopEndsTheWaitAndLeavesEverythingForNextTime) {
  test::TempDir dir;
  write_file(dir / nfd("가.txt"), "a");
  auto targets = scan_directory(dir.path(), false).value();
  StopSignal stop;
  std::thread stopper([&] { stop.request(); });
  RunControl control;
  control.stop = &stop;
  auto results = run_targets(targets, {3'600'000, false, false}, {}, control);
  stopper.join();
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("가.txt")});
}

TEST(BatchWait, ReportsFilesGoneBeforeTheirTurnAsMissing) {
  test::TempDir dir;
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  auto targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 2u);
  auto results = run_targets(targets, {0, false, false}, [&](const RenameResult& result) {
    if (result.original_path == targets[0].path) ::unlink(targets[1].path.c_str());
  });
  EXPECT_EQ(results[1].status, RenameStatus::failed);
  EXPECT_EQ(results[1].reason, "Missing");

  // Gone before the batch's own samples.
  write_file(dir / nfd("다.txt"), "c");
  targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(::unlink(targets[0].path.c_str()), 0);
  results = run_targets(targets, {0, false, false});
  EXPECT_EQ(results[0].reason, "Missing");
}

class ProgressTest : public testing::Test {
 protected:
  static Json step(std::string phase, uint64_t completed, uint64_t total,
                   std::optional<std::string> current = std::nullopt,
                   std::optional<std::string> final_name = std::nullopt,
                   std::optional<RenameStatus> status = std::nullopt,
                   std::optional<std::string> reason = std::nullopt) {
    NormalizeProgress progress{
        std::move(phase),  completed,        total, std::move(current), std::move(final_name),
        std::move(status), std::move(reason)};
    return normalize_progress_payload("folder", progress);
  }

  std::vector<Json> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

  // Scans the test folder and runs its plan with progress, as a folder's run does.
  std::vector<RenameResult> run_folder(const NormalizeOptions& options,
                                       const ProgressListener& listener) {
    return run_targets_with_progress(scan_directory(dir.path(), options.recursive).value(), options,
                                     listener);
  }

  ProgressListener recorder() {
    return [this](const NormalizeProgress& progress) {
      std::lock_guard lock(mutex_);
      heard_.push_back(normalize_progress_payload("folder", progress));
    };
  }

  test::TempDir dir;

 private:
  mutable std::mutex mutex_;
  std::vector<Json> heard_;
};

TEST_F(ProgressTest, WritesTheFlatPayloadWithEveryKey) {
  NormalizeProgress item{"item", 2, 3, "a", "b", RenameStatus::failed, "Changing"};
  EXPECT_EQ(normalize_progress_payload("saved-folders", item).dump(),
            R"({"scope":"saved-folders","phase":"item","completed":2,"total":3,)"
            R"("currentName":"a","finalName":"b","status":"failed","reason":"Changing"})");
  EXPECT_EQ(step("started", 0, 0).dump(),
            R"({"scope":"folder","phase":"started","completed":0,"total":0,)"
            R"("currentName":null,"finalName":null,"status":null,"reason":null})");
}

TEST_F(ProgressTest, TellsStartedAndCompletedForAnEmptyFolder) {
  auto results = run_folder({0, true, false}, recorder());
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(heard(), (std::vector<Json>{step("started", 0, 0), step("completed", 0, 0)}));
}

TEST_F(ProgressTest, TellsOneItemPerTargetAfterItsAttempt) {
  for (const char* name : {"가.txt", "나.txt", "다.txt"}) write_file(dir / nfd(name), name);
  auto targets = scan_directory(dir.path(), true).value();
  ASSERT_EQ(targets.size(), 3u);

  // The second target disappears as soon as the first one's outcome is told.
  ProgressListener record = recorder();
  const std::string victim = targets[1].path;
  auto removing = [&](const NormalizeProgress& progress) {
    record(progress);
    if (progress.phase == "item" && progress.completed == 1) ::unlink(victim.c_str());
  };

  auto results = run_targets_with_progress(targets, {0, true, false}, removing);
  ASSERT_EQ(results.size(), 3u);
  std::vector<Json> expected{step("started", 0, 3)};
  for (size_t i = 0; i < 3; ++i) {
    expected.push_back(step("item", i + 1, 3, targets[i].original_name, targets[i].final_name,
                            i == 1 ? RenameStatus::failed : RenameStatus::success,
                            i == 1 ? std::optional<std::string>("Missing") : std::nullopt));
  }
  expected.push_back(step("completed", 3, 3));
  EXPECT_EQ(heard(), expected);
}

TEST_F(ProgressTest, DryRunItemsCarryThePlan) {
  write_file(dir / nfd("가.txt"), "a");
  run_folder({0, true, true}, recorder());
  EXPECT_EQ(heard(),
            (std::vector<Json>{step("started", 0, 1),
                               step("item", 1, 1, nfd("가.txt"), "가.txt", RenameStatus::dry_run),
                               step("completed", 1, 1)}));
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("가.txt")});
}

TEST_F(ProgressTest, RunsWithoutAListener) {
  write_file(dir / nfd("가.txt"), "a");
  auto results = run_folder({0, true, false}, {});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::success);
}

}  // namespace
}  // namespace daon::engine
