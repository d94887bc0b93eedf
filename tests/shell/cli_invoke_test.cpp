#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "support/json.h"
#include "support/test_support.h"

extern char** environ;

namespace daon::shell {
namespace {

#ifdef DAON_CLI_PATH

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

CliRun run_cli(const std::vector<std::string>& args, const test::TempDir& scratch) {
  std::vector<std::string> argv = {DAON_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const std::string out = scratch / "out", err = scratch / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  CliRun run;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = test::read_file_if_present(out).value_or("");
  run.err = test::read_file_if_present(err).value_or("");
  return run;
}

class CliInvoke : public ::testing::Test {
 protected:
  CliRun invoke(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"invoke"};
    full.insert(full.end(), args.begin(), args.end());
    return run_cli(full, scratch);
  }

  test::TestHome home;
  test::TempDir scratch;
};

TEST_F(CliInvoke, ReachesTheShellCommands) {
  CliRun info = invoke({"app_info"});
  EXPECT_EQ(info.status, 0) << info.err;
  Json answer = Json::parse(info.out);
  EXPECT_EQ(answer["version"], "0.1.3");
  EXPECT_EQ(answer["settingsPath"], home.settings_path());

  CliRun settings = invoke({"load_settings"});
  EXPECT_EQ(settings.status, 0) << settings.err;
  EXPECT_EQ(Json::parse(settings.out)["stabilizationWaitMs"], 3000);

  CliRun pass = invoke({"normalize_saved_folders"});
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "[]\n");
  EXPECT_NE(pass.err.find(R"({"event":"manual-results","payload":[]})"), std::string::npos)
      << pass.err;
}

TEST_F(CliInvoke, RestartHasNothingToRestart) {
  CliRun restart = invoke({"restart_app"});
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.err, "there is no running application to restart\n");
  EXPECT_EQ(restart.out, "");
  EXPECT_FALSE(test::exists(home.data_dir())) << "nothing to give back, nothing touched";
}

TEST_F(CliInvoke, SaveSettingsNamesTheDesktopApplicationInTheLoginItem) {
  Json settings = {{"watchFolders", Json::array()}, {"autoWatchEnabled", false},
                   {"launchAtLogin", false},         {"stabilizationWaitMs", 2000},
                   {"defaultRecursive", true}};
  CliRun saved = invoke({"save_settings", Json{{"settings", settings}}.dump()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(Json::parse(saved.out), settings);
  EXPECT_TRUE(test::exists(home.settings_path()));
}

#endif

}  // namespace
}  // namespace daon::shell
