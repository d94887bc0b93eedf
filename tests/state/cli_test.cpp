// Runs the built command-line front the way a person would, with HOME pointed at a temporary
// folder, and checks its answers, events and the files it leaves.
#include <filesystem>

#include <gtest/gtest.h>

#include "state/activity_log.h"
#include "support/json.h"
#include "test_support.h"

namespace daon::state {
namespace {

using test::run_program;

TEST(CliRecentLogs, AnswersTheNewestEntriesOnStandardOutput) {
  test::TempHome home;
  auto empty = run_program({DAON_CLI, "invoke", "recent_logs"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");

  std::vector<engine::RenameResult> results(12);
  for (size_t i = 0; i < results.size(); ++i) {
    results[i].status = "success";
    results[i].kind = "file";
    results[i].original_name = "이름" + std::to_string(i);
    results[i].original_path = "/f/" + results[i].original_name;
    results[i].final_name = results[i].original_name;
  }
  ASSERT_TRUE(append_rename_results(home.data_dir() + "/activity.jsonl", results));

  auto answer = run_program({DAON_CLI, "invoke", "recent_logs", R"({"limit":2})"});
  ASSERT_EQ(answer.status, 0) << answer.err;
  Json entries = Json::parse(answer.out);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["originalName"], "이름11");
  EXPECT_EQ(entries[1]["originalName"], "이름10");
  EXPECT_EQ(entries[0]["finalPath"], nullptr);
  EXPECT_EQ(Json::parse(run_program({DAON_CLI, "invoke", "recent_logs"}).out).size(), 10u);

  test::write_text(home.data_dir() + "/activity.jsonl", "\xFF");
  auto failed = run_program({DAON_CLI, "invoke", "recent_logs"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "failed to read log line: stream did not contain valid UTF-8\n");
}

}  // namespace
}  // namespace daon::state
