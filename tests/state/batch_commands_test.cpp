/*
 * Runs the normalize_folder command through the command table on real files in a temporary home,
 * and compares the returned JSON array, the progress events and the activity log. The fixture
 * holds the home, the recording sink, the application state and the table; a typical test makes
 * files, calls invoke and checks what was left behind. Events and log lines pile up over a test,
 * so the exact counts rely on each test having a fixture of its own. One test passes its own sink
 * instead, and one runs the command in a forked child under another user id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "common/file_helpers.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "state/activity_log.h"
#include "test_support.h"

namespace daon::state {
namespace {

// "한" as macOS stores it (decomposed) and as it should be (composed).
const std::string kDecomposedHan = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
const std::string kComposedHan = "\xED\x95\x9C";

// Events may come from another thread than the one that checks them, so both sides take the mutex.
// The readers return copies, so nothing refers into the vector once the lock is released.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // Checked on arrival, so a wrong event name fails even a test that never looks at the events.
    // The payload is still recorded.
    EXPECT_EQ(event, "normalize-progress");
    payloads_.push_back(payload);
  }
  // "phase completed/total status" for each event.
  std::vector<std::string> steps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> steps;
    for (const auto& p : payloads_) {
      std::string step = p["phase"].get<std::string>() + " " +
                         std::to_string(p["completed"].get<uint64_t>()) + "/" +
                         std::to_string(p["total"].get<uint64_t>());
      // A null status adds no third word: "started 0/2", but "item 1/2 success".
      if (!p["status"].is_null()) step += " " + p["status"].get<std::string>();
      steps.push_back(step);
    }
    return steps;
  }
  std::vector<Json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> payloads_;
};

class NormalizeFolderCommand : public testing::Test {
 protected:
  Result<Json> invoke(const Json& args) {
    shell::CommandContext context{events_, app_};
    return table_.invoke("normalize_folder", args, context);
  }
  std::string folder() const { return home_.home() + "/work"; }
  std::string log_path() const { return home_.data_dir() + "/activity.jsonl"; }
  void make_file(const std::string& relative) const {
    test::write_file(folder() + "/" + relative, "content");
  }
  // The zero wait avoids the default of three seconds per file. "recursive" is left out, so
  // subfolders are walked.
  Json quick(bool dry_run = false) const {
    return Json{{"path", folder()}, {"dryRun", dry_run}, {"stabilizationWaitMs", 0}};
  }

  // Declared first, so the temporary home is there before the other members are built and outlives
  // them.
  test::TempHome home_;
  RecordingSink events_;
  shell::AppState app_;
  shell::CommandTable table_ = shell::build_command_table();
};

TEST_F(NormalizeFolderCommand, IsAWorkerCommand) {
  ASSERT_NE(table_.find("normalize_folder"), nullptr);
  EXPECT_EQ(table_.find("normalize_folder")->runs, shell::Runs::worker);
}

TEST_F(NormalizeFolderCommand, NothingToRename) {
  make_file("plain.txt");
  // The ASCII name is already composed, so there is no item event, but the opening and closing
  // events still come, with a total of 0.
  EXPECT_EQ(invoke(quick()).value(), Json::array());
  EXPECT_EQ(events_.steps(), (std::vector<std::string>{"started 0/0", "completed 0/0"}));
  EXPECT_FALSE(test::exists(log_path()));  // an empty append writes nothing
}

TEST_F(NormalizeFolderCommand, RenamesReportsProgressAndLogs) {
  make_file(kDecomposedHan + "1.txt");
  make_file("sub/" + kDecomposedHan + "2.txt");
  auto answer = invoke(quick());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  for (const auto& result : *answer) EXPECT_EQ(result["status"], "success") << result.dump();
  EXPECT_TRUE(test::exists(folder() + "/" + kComposedHan + "1.txt"));
  EXPECT_TRUE(test::exists(folder() + "/sub/" + kComposedHan + "2.txt"));
  // The total is already 2 in the first event, so the files are counted before any is renamed. Two
  // files give four events.
  EXPECT_EQ(events_.steps(), (std::vector<std::string>{"started 0/2", "item 1/2 success",
                                                       "item 2/2 success", "completed 2/2"}));
  // Index 0 is "started", so index 1 is the first item and belongs to the first result.
  Json item = events_.payloads()[1];
  EXPECT_EQ(item["scope"], "folder");
  EXPECT_EQ(item["currentName"], (*answer)[0]["originalName"]);
  EXPECT_EQ(item["finalName"], (*answer)[0]["finalName"]);

  auto logged = read_recent_logs(log_path(), 10).value();
  ASSERT_EQ(logged.size(), 2u);
  // The log is read newest first while the answer keeps the order of the run, so the indexes
  // cross.
  EXPECT_EQ(record_json(logged[0].result), (*answer)[1]);
  EXPECT_EQ(record_json(logged[1].result), (*answer)[0]);
}

TEST_F(NormalizeFolderCommand, DryRunRenamesAndLogsNothing) {
  make_file(kDecomposedHan + ".txt");
  auto answer = invoke(quick(true));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  // A dry run gives the final name and the same sequence of events as a real one; the status alone
  // tells them apart.
  EXPECT_EQ((*answer)[0]["status"], "dry-run");
  EXPECT_EQ((*answer)[0]["finalName"], kComposedHan + ".txt");
  EXPECT_TRUE(test::exists(folder() + "/" + kDecomposedHan + ".txt"));
  EXPECT_FALSE(test::exists(log_path()));
  EXPECT_EQ(events_.steps(),
            (std::vector<std::string>{"started 0/1", "item 1/1 dry-run", "completed 1/1"}));
}

TEST_F(NormalizeFolderCommand, UnreadableFolderSendsNoEvent) {
  // Reading the folder fails before "started" is sent, and before any file could wait the default
  // three seconds.
  auto answer = invoke(Json{{"path", folder() + "/missing"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "failed to read " + folder() + "/missing: No such file or directory (os error 2)");
  EXPECT_TRUE(events_.steps().empty());
}

TEST_F(NormalizeFolderCommand, LogFailureFailsTheCommandAfterTheRenames) {
  make_file(kDecomposedHan + ".txt");
  std::filesystem::create_directories(home_.share());
  // A plain file at this path makes creating the log directory fail with "File exists".
  test::write_file(home_.data_dir(), "a file where the data directory belongs");
  auto answer = invoke(quick());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "failed to create log directory " + home_.data_dir() + ": File exists (os error 17)");
  // The log is written after the renames and they are not undone, so an error answer does not mean
  // that the folder is unchanged.
  EXPECT_TRUE(test::exists(folder() + "/" + kComposedHan + ".txt"));
}

// A failure that escapes the run itself is the worker's failure, not an answer of the run.
TEST_F(NormalizeFolderCommand, EscapedFailureIsTheWorkersFailure) {
  struct ExplodingSink final : EventSink {
    // An int is not a std::exception, so a handler for that type alone would let it through.
    void emit(std::string_view, const Json&) override { throw 42; }
  } exploding;
  make_file(kDecomposedHan + ".txt");
  shell::CommandContext context{exploding, app_};
  auto answer = table_.invoke("normalize_folder", quick(), context);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "normalization worker failed: task panicked");
}

TEST_F(NormalizeFolderCommand, ArgumentsAreCheckedByTheTable) {
  // In turn: no path, a path that is a number, a negative wait, and a string and a number where a
  // boolean belongs. "/x" need not exist, as the arguments are refused before any folder is read.
  for (const Json& args :
       {Json::object(), Json{{"path", 5}}, Json{{"path", "/x"}, {"stabilizationWaitMs", -1}},
        Json{{"path", "/x"}, {"dryRun", "yes"}}, Json{{"path", "/x"}, {"recursive", 1}}}) {
    auto answer = invoke(args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_NE(answer.error().find("normalize_folder"), std::string::npos) << answer.error();
  }
  EXPECT_TRUE(events_.steps().empty());
}

TEST_F(NormalizeFolderCommand, NonRecursiveLeavesSubfoldersAlone) {
  make_file("sub/" + kDecomposedHan + ".txt");
  Json args = quick();
  args["recursive"] = false;
  // The one decomposed name lies in the subfolder, so nothing is left to rename.
  EXPECT_EQ(invoke(args).value(), Json::array());
  EXPECT_TRUE(test::exists(folder() + "/sub/" + kDecomposedHan + ".txt"));
}

// Only `path` given: subfolders are walked, the run is real and each file waits 3000 ms first.
TEST_F(NormalizeFolderCommand, DefaultsAreRecursiveRealAndThreeSeconds) {
  make_file("sub/" + kDecomposedHan + ".txt");
  const auto start = std::chrono::steady_clock::now();
  auto answer = invoke(Json{{"path", folder()}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["status"], "success");
  // Only a lower bound is checked, as a slow machine can make the run longer but never shorter.
  EXPECT_GE(elapsed, std::chrono::milliseconds(3000));
  EXPECT_EQ(read_recent_logs(log_path(), 10).value().size(), 1u);
}

// The log's path is resolved before anything is scanned: without a home nothing is renamed.
TEST_F(NormalizeFolderCommand, UnresolvableDataDirectoryStopsBeforeTheScan) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a passwd entry";
  make_file(kDecomposedHan + ".txt");
  ::chmod(home_.home().c_str(), 0777);
  ::chmod(folder().c_str(), 0777);
  // Dropping root cannot be taken back, so a child does it. Both folders are open to everyone by
  // now, so their modes do not keep the new user from renaming.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(3);
    auto answer = invoke(quick());
    // A failed expectation in the child would not reach the parent, so the verdict travels as the
    // exit status: 0 as expected, 1 otherwise, 3 if the ids could not be dropped. _exit also skips
    // destructors, so the child cleans up nothing that the parent still uses.
    bool expected = !answer &&
                    answer.error() == "failed to resolve app data directory: unknown path" &&
                    events_.steps().empty();
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(test::exists(folder() + "/" + kDecomposedHan + ".txt"));
}

}  // namespace
}  // namespace daon::state
