/*
 * Calls the start, stop and status commands through the command table, as the app does, and
 * compares three things: the answer, the settings file and the running service. The commands share
 * one AppState, so what one test step starts, the next step sees. Start and stop store the switch
 * first and then turn to the service, which decides what remains when either part fails. Watching
 * runs on real time here, so results are awaited through the recording sink.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "test_support.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;
using test::TempDir;

class WatchCommandsTest : public ::testing::Test {
 protected:
  // Throws where a test would assert, because gtest's fatal assertions cannot be used in a
  // constructor. The settings file is removed because the tests of one process share its path; a
  // file that is not there is no error.
  WatchCommandsTest() {
    auto path = state::DataPaths::from_environment().settings_file();
    if (!path) throw std::runtime_error(path.error());
    settings_path = *path;
    std::filesystem::remove(settings_path);
  }

  Result<Json> invoke(std::string_view command) {
    return table.invoke(command, Json::object(), context);
  }

  void store(const state::AppSettings& settings) {
    ASSERT_TRUE(state::save_settings_to_file(settings_path, settings));
  }

  // Reads the file anew on each call, so it shows what a command stored and not what the test
  // holds in memory.
  state::AppSettings stored() {
    auto settings = state::load_settings_from_file(settings_path);
    if (!settings) throw std::runtime_error(settings.error());
    return *settings;
  }

  // Lets the app's service run with test timings.
  void use_options(WatchServiceOptions options) {
    // Replaces the whole service, so this must come before the command that starts the watching.
    ASSERT_TRUE(app.watch.with([&](WatchService& watch) { watch = WatchService(options); }));
  }

  const Json stopped = Json::parse(R"({"running":false,"folderCount":0})");
  std::string settings_path;
  TempDir dir;
  testing::RecordingEventSink events;
  shell::AppState app;
  // Takes the sink and the state declared above it, so it has to follow them in this order.
  shell::CommandContext context{events, app};
  const shell::CommandTable table = shell::build_command_table();
};

TEST_F(WatchCommandsTest, StartStoresTheSwitchAndWatchesTheEnabledFolders) {
  test::make_dirs(dir / "a");
  state::AppSettings settings;
  // Two folders are saved but one does not exist, so the count below is 1.
  settings.watch_folders = {{dir / "a", true, true}, {dir / "gone", true, true}};
  settings.launch_at_login = true;
  store(settings);

  EXPECT_EQ(invoke("auto_watch_status"), stopped);
  EXPECT_EQ(invoke("start_auto_watch"), Json::parse(R"({"running":true,"folderCount":1})"));
  EXPECT_TRUE(stored().auto_watch_enabled);
  // A command changes its own switch and writes the other settings back as they were.
  EXPECT_TRUE(stored().launch_at_login);
  EXPECT_EQ(invoke("auto_watch_status"), Json::parse(R"({"running":true,"folderCount":1})"));

  EXPECT_EQ(invoke("stop_auto_watch"), stopped);
  EXPECT_FALSE(stored().auto_watch_enabled);
  EXPECT_TRUE(stored().launch_at_login);
  EXPECT_EQ(invoke("auto_watch_status"), stopped);
}

TEST_F(WatchCommandsTest, StartWithoutSettingsStoresTheDefaultsAndWatchesNothing) {
  // With no folder to watch the service does not run, yet the answer is no error and the switch is
  // stored as on.
  EXPECT_EQ(invoke("start_auto_watch"), stopped);
  state::AppSettings expected;
  expected.auto_watch_enabled = true;
  EXPECT_EQ(stored(), expected);
}

TEST_F(WatchCommandsTest, UnreadableSettingsFailBeforeTheServiceIsTouched) {
  test::make_dirs(dir / "a");
  state::AppSettings settings;
  settings.watch_folders = {{dir / "a", true, true}};
  store(settings);
  ASSERT_EQ(invoke("start_auto_watch"), Json::parse(R"({"running":true,"folderCount":1})"));

  test::write_file(settings_path, "{ not json");
  for (const char* command : {"start_auto_watch", "stop_auto_watch"}) {
    // Even stopping fails while the settings cannot be read, because the switch could not be
    // stored.
    auto answer = invoke(command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().rfind("failed to parse settings " + settings_path + ": ", 0), 0u)
        << answer.error();
  }
  // The service started earlier still runs with its one folder after both failures.
  EXPECT_EQ(invoke("auto_watch_status"), Json::parse(R"({"running":true,"folderCount":1})"));
}

TEST_F(WatchCommandsTest, ABrokenServiceLockFailsEveryCommandWithItsText) {
  // An exception leaving the callback marks the lock as broken for good, and still reaches the
  // caller.
  EXPECT_THROW(app.watch.with([](WatchService&) { throw std::runtime_error("crash"); }),
               std::runtime_error);
  // The order matters for the last check: start stores the switch as on, then stop stores it as
  // off.
  for (const char* command : {"start_auto_watch", "stop_auto_watch", "auto_watch_status"}) {
    auto answer = invoke(command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "failed to lock watch service");
  }
  // The switch was stored before the lock was tried.
  EXPECT_FALSE(stored().auto_watch_enabled);
}

TEST_F(WatchCommandsTest, StopDuringASweepEndsItsWaitAndLeavesTheRestForNextTime) {
  for (const char* folder : {"first", "second"}) test::make_dirs(dir / folder);
  test::write_file(dir / "first" / nfd("하나"), "1");
  test::write_file(dir / "second" / nfd("둘"), "2");
  state::AppSettings settings;
  settings.watch_folders = {{dir / "first", true, true}, {dir / "second", true, true}};
  // The stop has to land inside the second folder's wait, so the wait is made long enough to hit.
  settings.stabilization_wait_ms = 3000;
  store(settings);
  WatchServiceOptions options;
  // With a zero interval a sweep is due as soon as the loop runs.
  options.timings.sweep_interval = 0s;
  // No quiet period, so that the sweep takes the files just made without waiting for it.
  options.timings.quiet_period = 0ms;
  options.diagnostics = [](const std::string&) {};
  use_options(options);

  ASSERT_EQ(invoke("start_auto_watch"), Json::parse(R"({"running":true,"folderCount":2})"));
  // The first folder's result is out, so the sweep goes on to the second, where it waits for the
  // file to stay unchanged.
  ASSERT_TRUE(events.wait_for("watcher-results", 1, 60s));
  EXPECT_EQ(invoke("stop_auto_watch"), stopped);
  // Had the wait run to its end, a second result would have been announced and the file renamed.
  EXPECT_EQ(events.named("watcher-results").size(), 1u);
  EXPECT_TRUE(test::exists(dir / "second" / nfd("둘")));
  EXPECT_FALSE(stored().auto_watch_enabled);
}

}  // namespace
}  // namespace daon::watcher
