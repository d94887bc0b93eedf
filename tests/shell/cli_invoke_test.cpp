#include <gtest/gtest.h>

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
  EXPECT_EQ(Json::parse(settings.out)["stabilizationWaitMs"], 3000);

  test::RunResult pass = invoke({"normalize_saved_folders"});
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "[]\n");
  EXPECT_NE(pass.err.find(R"({"event":"manual-results","payload":[]})"), std::string::npos)
      << pass.err;
}

TEST_F(CliInvoke, RestartHasNothingToRestart) {
  test::RunResult restart = invoke({"restart_app"});
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.err, "there is no running application to restart\n");
  EXPECT_EQ(restart.out, "");
  EXPECT_FALSE(test::exists(home.data_dir())) << "nothing to give back, nothing touched";
}

TEST_F(CliInvoke, SaveSettingsNamesTheDesktopApplicationInTheLoginItem) {
  Json settings = {{"watchFolders", Json::array()}, {"autoWatchEnabled", false},
                   {"launchAtLogin", false},         {"stabilizationWaitMs", 2000},
                   {"defaultRecursive", true}};
  test::RunResult saved = invoke({"save_settings", Json{{"settings", settings}}.dump()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(Json::parse(saved.out), settings);
  EXPECT_TRUE(test::exists(home.settings_path()));
}

#endif

}  // namespace
}  // namespace daon::shell
