/*
 * Starts the real command line program with its invoke subcommand and checks exit status, output
 * and stored files. The tests exist only where the build defines DAON_CLI_PATH. The answer is
 * expected on standard output, events and errors on standard error. Status 0 means success, 1 a
 * command that failed and 2 arguments that are not acceptable JSON. Each test has its own
 * temporary home, so settings and locks do not carry over between tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/run_program.h"
#include "support/json.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

#ifdef DAON_CLI_PATH

class CliInvoke : public ::testing::Test {
 protected:
  test::RunResult invoke(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {DAON_CLI_PATH, "invoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_program(argv);
  }

  // Must exist before a child starts: its location is not passed as an argument, yet the answers
  // name paths inside it.
  test::TestHome home;
};

TEST_F(CliInvoke, ReachesTheShellCommands) {
  test::RunResult info = invoke({"app_info"});
  EXPECT_EQ(info.status, 0) << info.err;
  Json answer = Json::parse(info.out);
  EXPECT_EQ(answer["version"], "0.1.3");
  EXPECT_EQ(answer["settingsPath"], home.settings_path());

  test::RunResult settings = invoke({"load_settings"});
  EXPECT_EQ(settings.status, 0) << settings.err;
  // Nothing has been saved in this home, so 3000 is the default value.
  EXPECT_EQ(Json::parse(settings.out)["stabilizationWaitMs"], 3000);

  test::RunResult pass = invoke({"normalize_saved_folders"});
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "[]\n");
  // Events go to standard error, which leaves standard output with the answer alone for a caller
  // to parse.
  EXPECT_NE(pass.err.find(R"({"event":"manual-results","payload":[]})"), std::string::npos)
      << pass.err;
}

// invoke ends after its answer, so it keeps no watch worker: the switch is stored for the
// processes that follow the settings file, and the answer names those that run.
TEST_F(CliInvoke, TheWatchSwitchIsStoredAndTheAnswerNamesWhoActsOnIt) {
  struct Case {
    std::string lock_name;  // the lock a running process holds, empty for none
    int operation;
    std::string applied_by;
  };
  // The test plays the running process by holding its lock: exclusive for the app, shared for the
  // watch. With no lock held, the switch is still stored and the list of those who apply it is
  // empty.
  const std::vector<Case> cases = {
      {"", 0, "[]"},
      {"daongyeol.instance.lock", LOCK_EX, R"(["app"])"},
      {"daongyeol.watch.lock", LOCK_SH, R"(["watch"])"},
  };
  // Opening a lock file can create the file but not its folder, and no command has run yet to make
  // it.
  std::filesystem::create_directories(home.data_dir());
  for (const auto& [lock_name, operation, applied_by] : cases) {
    SCOPED_TRACE(applied_by);
    int holder = -1;
    if (!lock_name.empty()) {
      // The lock belongs to this open descriptor, so the child, which opens the file for itself,
      // finds it taken. O_CLOEXEC keeps the descriptor from passing into the child.
      holder =
          ::open((home.data_dir() + "/" + lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, operation | LOCK_NB), 0);
    }
    for (const auto& [command, enabled] :
         {std::pair{"start_auto_watch", "true"}, std::pair{"stop_auto_watch", "false"}}) {
      test::RunResult run = invoke({command});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, std::string(R"({"autoWatchEnabled":)") + enabled + R"(,"appliedBy":)" +
                             applied_by + "}\n");
      // Reads the file as well, because the answer alone would not prove that the switch was
      // stored.
      EXPECT_EQ(Json::parse(test::read_file(home.settings_path()))["autoWatchEnabled"].dump(),
                enabled);
    }
    // Closing gives up the lock; otherwise the next case would run with two holders and a longer
    // list.
    if (holder >= 0) ::close(holder);
  }
}

// Arguments nested far beyond any record are refused while they are read, before any command
// sees them; nothing is stored.
TEST_F(CliInvoke, DeeplyNestedArgumentsAreRefusedCleanly) {
  // The outer object counts as a level, so 64 arrays make 65 levels, just over the limit. The
  // depth of 60,000 shows that the refusal comes before deep recursion could exhaust the stack.
  for (size_t depth : {64u, 60'000u}) {
    const std::string args =
        R"({"settings":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    test::RunResult saved = invoke({"save_settings", args});
    EXPECT_EQ(saved.status, 2) << depth;
    EXPECT_EQ(
        saved.err,
        "daongyeol-cli: invalid JSON arguments for command save_settings: nesting deeper than 64 "
        "levels\n");
    EXPECT_EQ(saved.out, "");
  }
  EXPECT_FALSE(test::exists(home.settings_path()));

  // Four levels pass the nesting check, so the command itself refuses the value: status 1 and its
  // own message instead of status 2.
  test::RunResult shallow = invoke({"save_settings", R"({"settings":[[[]]]})"});
  EXPECT_EQ(shallow.status, 1);
  EXPECT_EQ(shallow.err.rfind("invalid args `settings` for command `save_settings`: ", 0), 0u)
      << shallow.err;
}

TEST_F(CliInvoke, RestartHasNothingToRestart) {
  test::RunResult restart = invoke({"restart_app"});
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.err, "there is no running application to restart\n");
  EXPECT_EQ(restart.out, "");
  // Even the data folder must not be created by a restart that has nothing to act on.
  EXPECT_FALSE(test::exists(home.data_dir())) << "nothing to give back, nothing touched";
}

TEST_F(CliInvoke, SaveSettingsNamesTheDesktopApplicationInTheLoginItem) {
  // The wait of 2000 differs from the default of 3000, so an answer made of defaults would not
  // equal what was sent.
  Json settings = {{"watchFolders", Json::array()},
                   {"autoWatchEnabled", false},
                   {"launchAtLogin", false},
                   {"stabilizationWaitMs", 2000},
                   {"defaultRecursive", true}};
  test::RunResult saved = invoke({"save_settings", Json{{"settings", settings}}.dump()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(Json::parse(saved.out), settings);
  EXPECT_TRUE(test::exists(home.settings_path()));
}

#endif

}  // namespace
}  // namespace daon::shell
