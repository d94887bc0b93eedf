#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/app_state.h"
#include "shell/commands/commands.h"

namespace daon::shell {
namespace {

struct SilentSink final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

// Work that can take long (listing a large folder, renaming, waiting for the watch worker to
// stop) runs on the task pool, never on the thread that serves the window.
TEST(CommandTableThreads, SlowCommandsRunOnWorkers) {
  const CommandTable table = build_command_table();
  for (const char* name :
       {"scan_folder", "normalize_folder", "normalize_saved_folders", "stop_auto_watch"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->runs, Runs::worker) << name;
  }
}

TEST(CommandTableFailures, AnEscapedFailureIsNamedByTheCommandOrItsWorker) {
  struct Case {
    bool named_worker;
    bool standard_exception;
    std::string expected;
  };
  const Case cases[] = {
      {false, true, "command explode failed: boom"},
      {false, false, "command explode failed: unknown error"},
      {true, true, "normalization worker failed: boom"},
      {true, false, "normalization worker failed: task panicked"},
  };
  SilentSink events;
  AppState app;
  CommandContext context{events, app};
  for (const Case& c : cases) {
    CommandTable table;
    table.add_handler("explode", Runs::worker, [&c](const Json&, CommandContext&) -> Result<Json> {
      if (c.standard_exception) throw std::runtime_error("boom");
      throw 42;
    });
    if (c.named_worker) table.name_worker("explode", "normalization worker");
    auto answer = table.invoke("explode", Json::object(), context);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
  }
}

}  // namespace
}  // namespace daon::shell
