// Runs the built command-line front the way a person would, with HOME pointed at a temporary
// folder, and checks its answers, events and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/run_program.h"
#include "state/activity_log.h"
#include "support/json.h"
#include "test_support.h"

namespace daon::state {
namespace {

using test::run_program;

TEST(CliRecentLogs, AnswersTheNewestEntriesOnStandardOutput) {
  test::TempHome home;
  // There is no log yet, and that is an empty answer with status 0, not an error.
  auto empty = run_program({DAON_CLI, "invoke", "recent_logs"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");

  // Two more than the ten entries answered by default, so the check without a limit shows the cut.
  std::vector<engine::RenameResult> results(12);
  for (size_t i = 0; i < results.size(); ++i) {
    results[i].status = engine::RenameStatus::success;
    results[i].kind = engine::EntryKind::file;
    results[i].original_name = "이름" + std::to_string(i);
    results[i].original_path = "/f/" + results[i].original_name;
    results[i].final_name = results[i].original_name;
  }
  // Written through the library to the path where the program looks for its log, so both must
  // agree on place and format.
  ASSERT_TRUE(append_rename_results(home.data_dir() + "/activity.jsonl", results));

  auto answer = run_program({DAON_CLI, "invoke", "recent_logs", R"({"limit":2})"});
  ASSERT_EQ(answer.status, 0) << answer.err;
  Json entries = Json::parse(answer.out);
  ASSERT_EQ(entries.size(), 2u);
  // Names were appended from 0 to 11 and come back newest first, so a limit of 2 gives 11 and then
  // 10.
  EXPECT_EQ(entries[0]["originalName"], "이름11");
  EXPECT_EQ(entries[1]["originalName"], "이름10");
  EXPECT_EQ(entries[0]["finalPath"], nullptr);
  EXPECT_EQ(Json::parse(run_program({DAON_CLI, "invoke", "recent_logs"}).out).size(), 10u);

  // A line that is not UTF-8 is passed over, not the whole log.
  test::append_file(home.data_dir() + "/activity.jsonl", "\xFF\n");
  // The spoiled line is the newest, yet it does not use up the limit of 1: the entry before it is
  // answered.
  auto spoiled = run_program({DAON_CLI, "invoke", "recent_logs", R"({"limit":1})"});
  EXPECT_EQ(spoiled.status, 0) << spoiled.err;
  EXPECT_EQ(Json::parse(spoiled.out)[0]["originalName"], "이름11");
}

// A name with a C1 control and a right-to-left override reaches the answer, the events and the
// log read back only as \u escapes, so that a terminal showing them is not steered by the name.
TEST(CliJsonOutput, EscapesC1AndBidirectionalControlsInAnswersAndEvents) {
  test::TempHome home;
  const std::string decomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // "한", decomposed
  // U+202E, the decomposed syllable, U+0085 and a plain ending. The syllable is what gives the
  // later run something to rename; without it there would be no item event to check.
  const std::string hostile = "\xE2\x80\xAE" + decomposed + "\xC2\x85txt.exe";
  const std::string folder = home.home() + "/work";
  std::filesystem::create_directories(folder);
  test::write_file(folder + "/" + hostile, "a");

  // Looks for the raw UTF-8 bytes. An escape is plain ASCII and does not match.
  auto raw_controls = [](const std::string& text) {
    return text.find("\xE2\x80\xAE") != std::string::npos ||
           text.find("\xC2\x85") != std::string::npos;
  };
  const Json args = {{"path", folder}, {"stabilizationWaitMs", 0}};
  auto scanned = run_program({DAON_CLI, "invoke", "scan_folder", args.dump()});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_FALSE(raw_controls(scanned.out)) << scanned.out;
  EXPECT_NE(scanned.out.find("\\u202e"), std::string::npos) << scanned.out;
  EXPECT_NE(scanned.out.find("\\u0085"), std::string::npos) << scanned.out;
  // Parsing turns the escapes back into the same name, so escaping changes how the name is
  // written, not what it is.
  EXPECT_EQ(Json::parse(scanned.out)[0]["originalName"], hostile);

  // Has to follow the scan, which expects the file under its old name.
  auto normalized = run_program({DAON_CLI, "invoke", "normalize_folder", args.dump()});
  ASSERT_EQ(normalized.status, 0) << normalized.err;
  EXPECT_FALSE(raw_controls(normalized.out)) << normalized.out;
  EXPECT_FALSE(raw_controls(normalized.err)) << normalized.err;
  // Events go to standard error and the answer to standard output, so both streams are checked.
  EXPECT_NE(normalized.err.find("\\u202e"), std::string::npos) << normalized.err;

  auto logs = run_program({DAON_CLI, "invoke", "recent_logs"});
  ASSERT_EQ(logs.status, 0) << logs.err;
  EXPECT_FALSE(raw_controls(logs.out)) << logs.out;
  // The log keeps the original name, so the controls are still in it after the rename.
  EXPECT_EQ(Json::parse(logs.out)[0]["originalName"], hostile);
}

TEST(CliNormalizeFolder, RenamesWithProgressOnStandardErrorAndLogs) {
  test::TempHome home;
  const std::string decomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // "한", decomposed
  const std::string folder = home.home() + "/work";
  std::filesystem::create_directories(folder + "/sub");
  test::write_file(folder + "/" + decomposed + ".txt", "a");
  test::write_file(folder + "/sub/" + decomposed + ".txt", "b");

  const Json args = {{"path", folder}, {"stabilizationWaitMs", 0}};
  auto run = run_program({DAON_CLI, "invoke", "normalize_folder", args.dump()});
  ASSERT_EQ(run.status, 0) << run.err;
  Json answer = Json::parse(run.out);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["status"], "success");
  EXPECT_EQ(answer[0]["finalName"], "\xED\x95\x9C.txt");

  std::vector<std::string> phases;
  size_t start = 0;
  // Standard error holds one JSON object per line. The start moves past each line feed and the
  // loop ends when it reaches the end of the text. Every line has to parse as an event, so a
  // successful run may print nothing else there.
  while (start < run.err.size()) {
    size_t feed = run.err.find('\n', start);
    // Stops on a last line without a line feed, before the position is used to work out a length.
    ASSERT_NE(feed, std::string::npos);
    Json line = Json::parse(run.err.substr(start, feed - start));
    EXPECT_EQ(line["event"], "normalize-progress");
    EXPECT_EQ(line["payload"]["scope"], "folder");
    // The status is left out here, so an item reads "item 1/2" without a third word.
    phases.push_back(line["payload"]["phase"].get<std::string>() + " " +
                     line["payload"]["completed"].dump() + "/" + line["payload"]["total"].dump());
    start = feed + 1;
  }
  EXPECT_EQ(phases,
            (std::vector<std::string>{"started 0/2", "item 1/2", "item 2/2", "completed 2/2"}));

  auto logs = run_program({DAON_CLI, "invoke", "recent_logs"});
  ASSERT_EQ(logs.status, 0) << logs.err;
  Json entries = Json::parse(logs.out);
  ASSERT_EQ(entries.size(), 2u);
  // Both files have the same name, so the paths are what tells them apart. The log is newest first
  // and the answer in order of the run, hence the crossed indexes.
  EXPECT_EQ(entries[0]["originalPath"], answer[1]["originalPath"]);
  EXPECT_EQ(entries[1]["originalPath"], answer[0]["originalPath"]);

  auto missing = run_program(
      {DAON_CLI, "invoke", "normalize_folder", Json{{"path", folder + "/nowhere"}}.dump()});
  EXPECT_EQ(missing.status, 1);
  // The whole of standard error is compared, so a failed scan prints its message as plain text,
  // with no event before it.
  EXPECT_EQ(missing.err,
            "failed to read " + folder + "/nowhere: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace daon::state
