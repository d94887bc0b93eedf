/*
 * Drives the `folders`, `config` and `watch` subcommands against one settings file under `home`.
 * Each call is a separate run of the program, so whatever a later call sees has passed through the
 * saved file. The tests therefore work as sequences: a change is made, then read back through the
 * program and directly from the JSON file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "support/json.h"

namespace daon::test {
namespace {

class SettingsSubcommandsTest : public testing::Test {
 protected:
  RunResult cli(std::vector<std::string> args) { return run_cli(args, home.path()); }
  // Throws when nothing has been saved yet, so it is called only after a step that saves.
  Json settings_file() const {
    return Json::parse(read_file(home / "data/com.daongyeol.desktop/settings.json"));
  }

  TempDir home;
  TempDir dir;
};

TEST_F(SettingsSubcommandsTest, FoldersAreAddedSwitchedAndRemovedThroughTheSavedSettings) {
  make_dirs(dir / "photos");
  make_dirs(dir / "music");
  write_file(dir / "notes.txt", "a file");
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string listing;  // `folders list` afterwards
  };
  const std::string photos = dir / "photos";
  const std::string music = dir / "music";
  // The steps build on each other, so their order matters: each listing shows the state left by
  // all the steps before it.
  const std::vector<Step> steps = {
      {{"folders", "list"}, 0, "", ""},
      {{"folders", "add", photos, music + "/", photos},
       0,
       "",
       "enabled  recursive " + photos + "\nenabled  recursive " + music + "\n"},
      {{"folders", "add", "--no-recursive", "--disabled", dir.path()},
       0,
       "",
       "enabled  recursive " + photos + "\nenabled  recursive " + music + "\ndisabled top-only  " +
           dir.path() + "\n"},
      {{"folders", "add", dir / "notes.txt"},
       1,
       "daongyeol-cli: cannot add " + (dir / "notes.txt") + ": not a folder\n",
       ""},
      {{"folders", "add", dir / "missing"},
       1,
       "daongyeol-cli: cannot add " + (dir / "missing") +
           ": No such file or directory (os error 2)\n",
       ""},
      {{"folders", "disable", photos},
       0,
       "",
       "disabled recursive " + photos + "\nenabled  recursive " + music + "\ndisabled top-only  " +
           dir.path() + "\n"},
      {{"folders", "enable", dir.path()},
       0,
       "",
       "disabled recursive " + photos + "\nenabled  recursive " + music + "\nenabled  top-only  " +
           dir.path() + "\n"},
      {{"folders", "remove", music, dir / "elsewhere"},
       1,
       "daongyeol-cli: not a saved folder: " + (dir / "elsewhere") + "\n",
       ""},
      {{"folders", "remove", music, dir.path()}, 0, "", "disabled recursive " + photos + "\n"},
  };
  // Holds the last listing that a successful step left. After a failed step the program must still
  // print this one; removing `music` together with an unknown folder, for instance, must leave
  // `music` in place.
  std::string listing;
  for (const auto& step : steps) {
    const RunResult run = cli(step.args);
    // Every step has at least two arguments, so `args[1]` can name the failing step.
    EXPECT_EQ(run.status, step.status) << step.args[1] << " " << run.err;
    EXPECT_EQ(run.err, step.err) << step.args[1];
    EXPECT_EQ(run.out, "");
    if (step.status == 0) listing = step.listing;  // a failed step changes nothing
    EXPECT_EQ(cli({"folders"}).out, listing) << step.args[1];
  }
  // Only `photos` is left, added as recursive and enabled and then disabled by a later step.
  EXPECT_EQ(settings_file()["watchFolders"],
            Json::parse(R"([{"path":")" + photos + R"(","recursive":true,"enabled":false}])"));
  // The `--json` listing has to equal the saved array itself, with the same keys and values.
  EXPECT_EQ(Json::parse(cli({"folders", "list", "--json"}).out), settings_file()["watchFolders"]);
}

TEST_F(SettingsSubcommandsTest, SwitchesAreReadAndSetByTheirKeys) {
  // Nothing has been saved in this `home` yet, so these are the defaults.
  EXPECT_EQ(cli({"config"}).out,
            "autoWatchEnabled = false\nstabilizationWaitMs = 3000\ndefaultRecursive = true\n"
            "launchAtLogin = false\n");
  struct Case {
    std::string key, value, saved;
    std::string err;  // why another value was saved
  };
  // Waits outside 1000 to 10000 ms are moved to the nearer bound and still exit with 0, with a
  // note on standard error: 60000 is stored as 10000 and 500 as 1000. The text `01000` is read as
  // the number 1000, already in range, so it gets no note.
  const std::vector<Case> cases = {
      {"autoWatchEnabled", "true", "true", ""},
      {"stabilizationWaitMs", "5000", "5000", ""},
      {"stabilizationWaitMs", "60000", "10000",
       "daongyeol-cli config: stored stabilizationWaitMs = 10000, not 60000: the wait is at most "
       "10000 ms\n"},
      {"stabilizationWaitMs", "500", "1000",
       "daongyeol-cli config: stored stabilizationWaitMs = 1000, not 500: the wait is at least "
       "1000 ms\n"},
      {"stabilizationWaitMs", "01000", "1000", ""},
      {"defaultRecursive", "false", "false", ""},
  };
  // The stored value must agree in three places: what `set` prints, what `get` prints and what the
  // file holds.
  for (const auto& c : cases) {
    const RunResult set = cli({"config", "set", c.key, c.value});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, c.saved + "\n");
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(cli({"config", "get", c.key}).out, c.saved + "\n");
    // Comparing the dumped form checks the type as well: a number saved as a string would show its
    // quotes.
    EXPECT_EQ(settings_file()[c.key].dump(), c.saved);
  }
  // A new folder takes the default of the switch.
  EXPECT_EQ(cli({"folders", "add", dir.path()}).status, 0);
  EXPECT_EQ(cli({"folders"}).out, "enabled  top-only  " + dir.path() + "\n");
}

TEST_F(SettingsSubcommandsTest, StartAtLoginNeedsTheAppBesideThisProgramAndSavesNothingWithout) {
  // The test build's command-line program has no desktop app beside it to start at login.
  const std::string cli_folder = std::filesystem::path(DAONGYEOL_CLI).parent_path();
  const RunResult on = cli({"config", "set", "launchAtLogin", "true"});
  EXPECT_EQ(on.status, 1);
  EXPECT_EQ(on.out, "");
  EXPECT_EQ(on.err, "daongyeol-cli: failed to enable launch at login: app path doesn't exist: " +
                        cli_folder + "/daongyeol\n");
  // Neither the autostart entry nor the settings file may exist, so a failed switch is not left
  // saved as on.
  EXPECT_FALSE(exists(home / "config/autostart/DaonGyeol.desktop"));
  EXPECT_FALSE(exists(home / "data/com.daongyeol.desktop/settings.json"));
}

TEST_F(SettingsSubcommandsTest, WatchWithNothingToWatchSaysHowToAddAFolder) {
  // With a fresh `home` there are no saved folders, so `watch` has to exit at once instead of
  // waiting for changes.
  const RunResult run = cli({"watch"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "daongyeol-cli: no enabled saved folder exists in " +
                         (home / "data/com.daongyeol.desktop/settings.json") +
                         "\nadd one with 'daongyeol-cli folders add PATH' (or enable one with "
                         "'daongyeol-cli folders enable PATH')\n");
}

}  // namespace
}  // namespace daon::test
