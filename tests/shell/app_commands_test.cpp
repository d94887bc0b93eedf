/*
 * Runs app_info, restart_app and open_website through the command table and checks the answer, the
 * error text and the side effects of each. The fixture supplies a temporary home, the shared state
 * and a platform double that records calls and refuses to restart unless a test allows it. The
 * restart tests set up the instance lock, the watcher or both, run the command, and then look at
 * what is still held or running. The last test builds its own context without shell services, so
 * it needs no fixture.
 */
#include <gtest/gtest.h>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "state/data_dir.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using test::exists;
using test::write_file;

class AppCommands : public test::CommandFixture {
 protected:
  // Moves the acquired lock into the shared state, where restart_app finds it. A failed ASSERT
  // here returns from this helper only, so the calling test carries on.
  void hold_instance_lock() {
    auto lock = state::acquire_single_instance_lock(state::DataPaths::from_environment());
    ASSERT_TRUE(lock && lock->has_value());
    ASSERT_TRUE(state.instance.with(
        [&](std::optional<state::InstanceLock>& held) { held = std::move(*lock); }));
  }

  // Asks for the lock a second time instead of looking into the state, so it shows what another
  // process would meet. An error while asking also counts as not free.
  static bool lock_is_free() {
    auto lock = state::acquire_single_instance_lock(state::DataPaths::from_environment());
    return lock && lock->has_value();
  }
};

TEST_F(AppCommands, AppInfoReportsVersionPathsAndTheLoginItem) {
  Json expected = {{"version", "0.1.3"},
                   {"appDataDir", home.data_dir()},
                   {"settingsPath", home.settings_path()},
                   {"logPath", home.log_path()},
                   {"launchAtLogin", false},
                   {"website", config.website}};
  EXPECT_EQ(invoke("app_info"), expected);
  // Comparing the dumped text as well pins the order of the keys and the compact spacing that the
  // page receives.
  EXPECT_EQ(invoke("app_info")->dump(),
            R"({"version":"0.1.3","appDataDir":")" + home.data_dir() + R"(","settingsPath":")" +
                home.settings_path() + R"(","logPath":")" + home.log_path() +
                R"(","launchAtLogin":false,"website":")" + config.website + R"("})");

  // An empty file is enough: launchAtLogin turns true because the entry exists, not because of
  // what it holds.
  write_file(home.autostart_entry(), "");
  expected["launchAtLogin"] = true;
  EXPECT_EQ(invoke("app_info"), expected);
}

TEST_F(AppCommands, AppInfoAnswersWhenTheLoginItemCannotBeRead) {
  // Fails in every operation, so app_info gets an error where it expects a yes or no. It must
  // still answer, with false for the login item, rather than fail as a whole.
  class Unreadable final : public LoginItem {
   public:
    Result<bool> is_enabled() override { return fail("no session"); }
    Status enable() override { return fail("no session"); }
    Status disable() override { return fail("no session"); }
  } unreadable;
  ShellServices with_unreadable_item(platform, config, unreadable, state);
  CommandContext unreadable_context{platform.events_, state, &with_unreadable_item};
  auto answer = table.invoke("app_info", Json::object(), unreadable_context);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["launchAtLogin"], false);
}

TEST_F(AppCommands, RestartFreesTheWatcherAndTheLockBeforeRestarting) {
  hold_instance_lock();
  ASSERT_FALSE(lock_is_free());
  // The empty outcome means success. Tests that leave this field alone get the refusal "the test
  // refuses to restart".
  platform.restart_outcome = {};
  EXPECT_EQ(invoke("restart_app"), Json(nullptr));
  EXPECT_EQ(platform.calls(), std::vector<std::string>{"restart"});
  EXPECT_FALSE(watch_status().running);
}

TEST_F(AppCommands, RestartThatFailsReportsItAndKeepsTheInstanceLockAndTheWatcher) {
  test::TempDir folder;
  state::AppSettings settings;
  settings.auto_watch_enabled = true;
  settings.watch_folders = {{folder.path(), true, true}};
  store_settings(settings);
  ASSERT_TRUE(invoke("start_auto_watch"));
  // The watcher and the lock must both be in place before the restart is refused, or the checks
  // below could not tell that they were kept or brought back.
  hold_instance_lock();

  EXPECT_EQ(invoke("restart_app").error(), "the test refuses to restart");
  // The lock is checked from both sides: a new request for it is turned down, and the state still
  // owns it.
  EXPECT_FALSE(lock_is_free());
  EXPECT_TRUE(*state.instance.with([](auto& held) { return held.has_value(); }));
  EXPECT_EQ(watch_status(), (watcher::WatchStatus{true, 1}));
}

TEST_F(AppCommands, RestartThatFailsLeavesAStoppedWatcherStopped) {
  test::TempDir folder;
  state::AppSettings settings;
  settings.auto_watch_enabled = true;  // stored on, but nothing was running
  settings.watch_folders = {{folder.path(), true, true}};
  store_settings(settings);
  // Recovery after a refused restart must go by what was running before, not by the stored switch;
  // otherwise this case would start a watcher that nobody had running.
  EXPECT_EQ(invoke("restart_app").error(), "the test refuses to restart");
  EXPECT_FALSE(watch_status().running);
}

TEST_F(AppCommands, RestartFailsOnABrokenWatchLock) {
  hold_instance_lock();
  break_lock(state.watch);
  // The broken watch lock stops the command early: the instance lock is still held and the
  // platform was never asked to restart.
  EXPECT_EQ(invoke("restart_app").error(), "failed to lock watch service");
  EXPECT_FALSE(lock_is_free());
  EXPECT_TRUE(platform.calls().empty());
}

TEST_F(AppCommands, RestartFailsOnABrokenInstanceLock) {
  // No lock is taken first, because the failure comes from reaching the shared slot, whether or
  // not it holds anything.
  break_lock(state.instance);
  EXPECT_EQ(invoke("restart_app").error(), "failed to lock instance state");
  EXPECT_TRUE(platform.calls().empty());
}

TEST_F(AppCommands, OpenWebsiteStartsTheBrowserWithTheMakersAddress) {
  test::FakePrograms programs;
  programs.add_recorder("xdg-open");
  EXPECT_EQ(invoke("open_website"), Json(nullptr));
  // The command returns without waiting for the browser, so the recorder may not have written its
  // line yet; checking at once would be a race.
  test::eventually([&] { return !programs.calls().empty(); });
  EXPECT_EQ(programs.calls(), std::vector<std::string>{"xdg-open " + config.website});
}

TEST_F(AppCommands, OpenWebsiteReportsABrowserThatCannotStart) {
  test::TempDir empty;
  // With an empty folder as the whole PATH, xdg-open cannot be found, which gives error 2.
  test::ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(invoke("open_website").error(),
            "failed to open " + config.website + ": No such file or directory (os error 2)");
}

TEST(AppCommandsWithoutShell, FailPlainlyWithoutServices) {
  test::TestHome home;
  NullEventSink events;
  AppState state;
  // The services pointer is left out. Each of the three commands has to notice that and answer
  // with the same error instead of using it.
  CommandContext context{events, state};
  const CommandTable table = build_command_table();
  for (const char* name : {"app_info", "restart_app", "open_website"}) {
    EXPECT_EQ(table.invoke(name, Json::object(), context).error(),
              "the application shell is not available");
  }
}

}  // namespace
}  // namespace daon::shell
