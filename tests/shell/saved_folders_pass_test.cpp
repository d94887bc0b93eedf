/*
 * Runs run_saved_folders_pass on real folders under a test home and checks the renames on disk,
 * the returned results, the log and the events sent to the window. A test makes folders whose file
 * names are decomposed, stores them as the saved folders, then runs the pass, which takes its
 * folders from the settings file. The settings must therefore be stored before the call. Progress
 * events are reduced to short strings, so that a whole sequence is compared at once. The last test
 * reaches the same pass through the command table.
 */
#include "shell/saved_folders_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/unicode_forms.h"
#include "engine/records.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using test::exists;
using test::nfd;
using test::write_file;

// One progress record reduced to what the sequence checks look at.
std::string step(const Json& event) {
  // An item reads like "saved-folders item 1/3 success", a start like "saved-folders started 0/3".
  // Just the items carry a status here, so it is read for them alone.
  std::string text = event["scope"].get<std::string>() + " " + event["phase"].get<std::string>() +
                     " " + std::to_string(event["completed"].get<uint64_t>()) + "/" +
                     std::to_string(event["total"].get<uint64_t>());
  if (event["phase"] == "item") text += " " + event["status"].get<std::string>();
  return text;
}

class SavedFoldersPass : public test::CommandFixture {
 protected:
  // Takes the names in composed form but creates the files under the decomposed ones: "가.txt" is
  // written with U+1100 U+1161 in place of U+AC00. The two differ in bytes, so finding the
  // composed name afterwards shows that a rename took place. Each file holds its composed name as
  // content.
  std::string folder_with(const std::string& name, const std::vector<std::string>& composed) {
    const std::string folder = home.root() + "/" + name;
    test::make_dirs(folder);
    for (const auto& file : composed) write_file(folder + "/" + nfd(file), file);
    return folder;
  }

  // Replaces the stored settings as a whole. In each WatchFolder the first flag turns recursion on
  // and the second enables the folder.
  void save_folders(const std::vector<state::WatchFolder>& folders) {
    state::AppSettings settings;
    settings.watch_folders = folders;
    settings.stabilization_wait_ms = 1000;
    store_settings(settings);
  }

  // Notes of the pass this fixture does not look at.
  const PassNotes ignore_notes = [](const std::string&) {};

  // Takes the progress events alone, in the order sent, so result and skipped-folder events never
  // show up in the sequence.
  std::vector<std::string> steps() {
    std::vector<std::string> result;
    for (const auto& event : platform.events_.payloads("normalize-progress")) {
      result.push_back(step(event));
    }
    return result;
  }
};

TEST_F(SavedFoldersPass, RunsFolderAfterFolderAndAnnouncesEverything) {
  const std::string first = folder_with("first", {"가.txt", "나.txt", "다.txt"});
  const std::string second = folder_with("second", {"라.txt", "마.txt"});
  save_folders({{first, true, true}, {second, true, true}});

  auto results =
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes);
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 5u);
  for (const auto& result : *results)
    EXPECT_EQ(result.status, engine::RenameStatus::success) << result.original_path;
  for (const auto& name : {"가.txt", "나.txt", "다.txt"}) EXPECT_TRUE(exists(first + "/" + name));
  for (const auto& name : {"라.txt", "마.txt"}) EXPECT_TRUE(exists(second + "/" + name));

  // Counts belong to one folder and start again with the next: 3 files and then 2 give 0/3 to 3/3
  // and 0/2 to 2/2, never a total of 5.
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "saved-folders started 0/3",
                         "saved-folders item 1/3 success",
                         "saved-folders item 2/3 success",
                         "saved-folders item 3/3 success",
                         "saved-folders completed 3/3",
                         "saved-folders started 0/2",
                         "saved-folders item 1/2 success",
                         "saved-folders item 2/2 success",
                         "saved-folders completed 2/2",
                     }));
  // Each "item" names its result, in the order of the results.
  std::vector<std::string> item_names;
  for (const auto& event : platform.events_.payloads("normalize-progress")) {
    if (event["phase"] == "item") item_names.push_back(event["finalName"]);
  }
  std::vector<std::string> result_names;
  for (const auto& result : *results) result_names.push_back(result.final_name);
  EXPECT_EQ(item_names, result_names);

  // Progress comes per folder, but the results of both folders are announced in a single event.
  const auto announced = platform.events_.payloads("manual-results");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], engine::to_json(*results));
  EXPECT_EQ(platform.events_.events().back().name, "manual-results") << "announced last";
  // One log line for each result: 3 from the first folder and 2 from the second.
  EXPECT_EQ(test::read_lines(home.log_path()).size(), 5u);
}

// Another user's folder that cannot be read, or one inside a saved folder, is reported as a failed
// result and the pass goes on past it, as the watcher and `-k` do.
TEST_F(SavedFoldersPass, AFolderThatCannotBeReadIsAFailedResultAndThePassGoesOn) {
  const std::string first = folder_with("first", {"가.txt"});
  const std::string second = folder_with("second", {"라.txt"});
  const std::string third = folder_with("third", {"바.txt"});
  test::make_dirs(third + "/locked");
  save_folders({{first, true, true}, {second, true, true}, {third, true, true}});
  ::chmod(second.c_str(), 0);
  ::chmod((third + "/locked").c_str(), 0);
  // Root can read a folder of mode 0, so the failures expected below need a user the modes apply
  // to. The folders and the settings are prepared before this point.
  test::PermissionsEnforced as_ordinary_user;

  auto results =
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes);
  ASSERT_TRUE(results) << results.error();
  std::vector<std::string> seen;
  for (const auto& result : *results) {
    seen.push_back(std::string(text_of(result.status)) + " " + result.original_path + " " +
                   result.reason.value_or(""));
  }
  // The folder without access gives one failure for itself and none for the file in it. A saved
  // folder's reason names its path, while a folder further down has the bare system error. The
  // original path of a success still has the decomposed name, and an absent reason leaves a
  // trailing space.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "success " + first + "/" + nfd("가.txt") + " ",
                      "failed " + second + " failed to read " + second +
                          ": Permission denied (os error 13)",
                      "success " + third + "/" + nfd("바.txt") + " ",
                      "failed " + third + "/locked Permission denied (os error 13)",
                  }));
  EXPECT_TRUE(exists(first + "/가.txt"));
  EXPECT_TRUE(exists(third + "/바.txt"));
  EXPECT_EQ(platform.events_.payloads("manual-results"),
            std::vector<Json>{engine::to_json(*results)});
  // Failures are logged as well: 2 successes and 2 failures make 4 lines.
  EXPECT_EQ(test::read_lines(home.log_path()).size(), 4u);
}

TEST_F(SavedFoldersPass, SkipsDisabledAndMissingFoldersWithoutATrace) {
  const std::string disabled = folder_with("disabled", {"가.txt"});
  write_file(home.root() + "/a-file", "");
  // One folder is switched off, one path does not exist and one is a regular file.
  save_folders({{disabled, true, false},
                {home.root() + "/missing", true, true},
                {home.root() + "/a-file", true, true}});

  auto results =
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes);
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE(results->empty());
  EXPECT_TRUE(exists(disabled + "/" + nfd("가.txt")));
  // With no folder to run there is no "started", yet one "completed 0/0" and an empty result list
  // are still sent, so a listener learns that the pass has ended.
  EXPECT_EQ(steps(), std::vector<std::string>{"saved-folders completed 0/0"});
  EXPECT_EQ(platform.events_.payloads("manual-results"), std::vector<Json>{Json::array()});
}

TEST_F(SavedFoldersPass, AFolderWithNothingToComposeSendsOnlyItsOwnRecords) {
  // An ASCII name is the same in both forms, so the total is 0. Unlike a skipped folder, this one
  // still announces its start.
  const std::string plain = folder_with("plain", {"abc.txt"});
  save_folders({{plain, true, true}});
  ASSERT_TRUE(
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes));
  EXPECT_EQ(steps(),
            (std::vector<std::string>{"saved-folders started 0/0", "saved-folders completed 0/0"}));
}

// A working tree is left alone, its own decomposed name included below it, and told once.
TEST_F(SavedFoldersPass, LeavesAWorkingTreeAloneAndTellsItOnce) {
  const std::string folder = folder_with("saved", {"가.txt"});
  const std::string tree = folder + "/repo";
  // An empty .git directory is enough for the folder to count as a working tree.
  test::make_dirs(tree + "/.git");
  write_file(tree + "/" + nfd("나.txt"), "tracked");
  save_folders({{folder, true, true}});

  std::vector<std::string> notes;
  auto results = run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_,
                                        [&](const std::string& line) { notes.push_back(line); });
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), 1u);
  EXPECT_TRUE(exists(folder + "/가.txt"));
  EXPECT_TRUE(exists(tree + "/" + nfd("나.txt")));
  EXPECT_EQ(notes, std::vector<std::string>{"skipped folder " + tree + ": a git working tree"});
  // The window hears of it just before the results.
  const auto events = platform.events_.events();
  // Stops the test here if there are fewer than two events, since size() - 2 is unsigned and would
  // wrap around.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "skipped-folders");
  EXPECT_EQ(events[events.size() - 2].payload["scope"], "saved-folders");
  EXPECT_EQ(events[events.size() - 2].payload["folders"][0]["path"], tree);
  EXPECT_EQ(events.back().name, "manual-results");
}

TEST_F(SavedFoldersPass, EachFolderKeepsItsOwnRecursion) {
  const std::string folder = folder_with("shallow", {"가.txt"});
  write_file(folder + "/sub/" + nfd("나.txt"), "");
  // Recursion is off, so the file directly in the folder is the one result and the one in "sub"
  // keeps its decomposed name.
  save_folders({{folder, false, true}});
  auto results =
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes);
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(results->size(), 1u);
  EXPECT_TRUE(exists(folder + "/sub/" + nfd("나.txt")));
}

TEST_F(SavedFoldersPass, UnreadableSettingsEndThePassBeforeAnything) {
  // A lone brace is not valid JSON, so loading the settings fails before any folder is looked at.
  write_file(home.settings_path(), "{");
  auto results =
      run_saved_folders_pass(state::DataPaths::from_environment(), platform.events_, ignore_notes);
  ASSERT_FALSE(results);
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(results.error().rfind("failed to parse settings ", 0), 0u);
  // Not even an empty result list is announced, unlike a pass that finds no folder to run.
  EXPECT_TRUE(platform.events_.events().empty());
}

TEST_F(SavedFoldersPass, TheCommandAnswersWithTheResults) {
  const std::string folder = folder_with("first", {"가.txt"});
  save_folders({{folder, true, true}});
  ASSERT_EQ(table.find("normalize_saved_folders")->runs, Runs::worker);
  auto answer = invoke("normalize_saved_folders");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["finalName"], "가.txt");
  // The caller's answer and the announced event must hold the same list.
  EXPECT_EQ(platform.events_.payloads("manual-results"), std::vector<Json>{*answer});
}

}  // namespace
}  // namespace daon::shell
