/*
 * Runs the recent_logs command through the command table and checks its answers and error texts.
 * Each test has a temporary home of its own, writes entries to the log there with
 * append_rename_results where it needs them, then calls invoke, which passes JSON arguments to the
 * table together with an event sink and the app state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "state/activity_log.h"
#include "test_support.h"

namespace daon::state {
namespace {

engine::RenameResult result_named(const std::string& name) {
  engine::RenameResult result;
  result.status = engine::RenameStatus::success;
  result.kind = engine::EntryKind::file;
  result.original_path = "/f/" + name;
  result.final_path = "/f/" + name;
  result.original_name = name;
  result.final_name = name;
  return result;
}

class RecentLogsCommand : public testing::Test {
 protected:
  Result<Json> invoke(const Json& args) {
    shell::CommandContext context{events_, app_};
    return table_.invoke("recent_logs", args, context);
  }
  // Entries are named n0, n1 and so on in the order they are written, so after append(25) the
  // newest one is n24.
  void append(int count) {
    std::vector<engine::RenameResult> results;
    for (int i = 0; i < count; ++i) results.push_back(result_named("n" + std::to_string(i)));
    ASSERT_TRUE(append_rename_results(home_.data_dir() + "/activity.jsonl", results));
  }

  // Members are built in this order and destroyed in reverse, so the temporary home is in place
  // before app_ is made and outlives it.
  test::TempHome home_;
  NullEventSink events_;
  shell::AppState app_;
  shell::CommandTable table_ = shell::build_command_table();
};

TEST_F(RecentLogsCommand, RunsInlineAndAnswersAnEmptyListWithoutALog) {
  ASSERT_NE(table_.find("recent_logs"), nullptr);
  EXPECT_EQ(table_.find("recent_logs")->runs, shell::Runs::inline_call);
  EXPECT_EQ(invoke(Json::object()).value(), Json::array());
  // Reading must not create the data folder as a side effect.
  EXPECT_FALSE(test::exists(home_.data_dir()));
}

TEST_F(RecentLogsCommand, LimitDefaultsToTenAndHasNoUpperBound) {
  append(25);
  EXPECT_EQ(invoke(Json::object()).value().size(), 10u);
  // A null limit counts as absent and gives the default of ten, while 0 is a real limit and gives
  // an empty list.
  EXPECT_EQ(invoke(Json{{"limit", nullptr}}).value().size(), 10u);
  EXPECT_EQ(invoke(Json{{"limit", 0}}).value(), Json::array());
  EXPECT_EQ(invoke(Json{{"limit", 3}}).value().size(), 3u);
  // The largest 64-bit value must not overflow on the way: it returns the 25 entries there are.
  EXPECT_EQ(invoke(Json{{"limit", UINT64_MAX}}).value().size(), 25u);
  Json newest = invoke(Json{{"limit", 1}}).value()[0];
  EXPECT_EQ(newest["originalName"], "n24");
  std::vector<std::string> keys;
  for (const auto& [key, value] : newest.items()) keys.push_back(key);
  // The order of the keys is compared too, and reason is listed although result_named does not set
  // it.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"timestampMs", "status", "kind", "originalPath", "finalPath",
                                      "originalName", "finalName", "collision", "reason"}));
}

TEST_F(RecentLogsCommand, BadLimitIsRefusedByTheTable) {
  for (const Json& limit : {Json(-1), Json(1.5), Json("10"), Json(true)}) {
    auto answer = invoke(Json{{"limit", limit}});
    ASSERT_FALSE(answer) << limit.dump();
    EXPECT_NE(answer.error().find("recent_logs"), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find("limit"), std::string::npos) << answer.error();
  }
}

TEST_F(RecentLogsCommand, PassesTheLogErrorsOn) {
  std::filesystem::create_directories(home_.data_dir());
  // A folder in the log's place can be opened for reading but gives EISDIR when read, hence a read
  // error and not an open error.
  std::filesystem::create_directories(home_.data_dir() + "/activity.jsonl");
  auto answer = invoke(Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to read log line: Is a directory (os error 21)");

  ::setenv("HOME", "", 1);
  ::setenv("XDG_DATA_HOME", "/nonexistent-daon-test", 1);
  EXPECT_EQ(invoke(Json::object()).value(), Json::array());
}

}  // namespace
}  // namespace daon::state
