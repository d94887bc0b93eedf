/*
 * Drives the load and save commands for the settings through the whole command table over a
 * temporary home, and checks both the answer and what is left behind: the settings file, the
 * autostart entry and the watch service. The failure tests together pin the order of a save: first
 * the login item, then the file, then the watch service. A step that fails leaves the later ones
 * undone and does not roll back the earlier ones.
 */
#include <gtest/gtest.h>

#include "common/file_helpers.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using test::exists;
using test::read_file;
using test::write_file;

class SettingsCommands : public test::CommandFixture {
 protected:
  // The command expects the record under the key "settings"; the result is a plain object, so a
  // test can put a "base" beside it.
  Json settings_arg(const state::AppSettings& settings) {
    return Json{{"settings", state::to_json(settings)}};
  }

  // Turns on both the login item and the watching, so that each step of a save leaves something to
  // check. The folder is created first, and the single entry is what the folder count of 1 rests
  // on.
  state::AppSettings watching_settings() {
    test::make_dirs(home.root() + "/watched");
    state::AppSettings settings;
    settings.auto_watch_enabled = true;
    settings.launch_at_login = true;
    settings.watch_folders = {{home.root() + "/watched", true, true}};
    return settings;
  }
};

TEST_F(SettingsCommands, LoadWithoutAFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(invoke("load_settings"), state::to_json(state::AppSettings{}));
  EXPECT_FALSE(exists(home.settings_path()));

  // The text is no valid desktop entry: its mere presence at that path is enough for the answer to
  // say true.
  write_file(home.autostart_entry(), "made elsewhere");
  state::AppSettings expected;
  expected.launch_at_login = true;
  EXPECT_EQ(invoke("load_settings"), state::to_json(expected)) << "the login item as it is";
  EXPECT_FALSE(exists(home.settings_path()));
}

TEST_F(SettingsCommands, LoadReportsTheLoginItemAsItIsWithoutChangingTheFile) {
  // The file says true but no autostart entry exists, so the answer must say false while the file
  // keeps its bytes.
  state::AppSettings stored;
  stored.launch_at_login = true;
  store_settings(stored);
  const auto file = read_file(home.settings_path());

  EXPECT_EQ(invoke("load_settings"), state::to_json(state::AppSettings{}));
  EXPECT_EQ(read_file(home.settings_path()), file);
}

TEST_F(SettingsCommands, LoadPassesOnTheParseError) {
  // Valid JSON, but an array where an object is needed, which is reported as a parse error too.
  write_file(home.settings_path(), "[]");
  auto answer = invoke("load_settings");
  ASSERT_FALSE(answer);
  // `rfind(prefix, 0) == 0` means "starts with"; the parser's own words after the prefix are left
  // open.
  EXPECT_EQ(answer.error().rfind("failed to parse settings " + home.settings_path() + ": ", 0),
            0u);
}

TEST_F(SettingsCommands, SaveAppliesAndStoresTheNormalisedRecord) {
  state::AppSettings wanted = watching_settings();
  // Above the upper limit: 60000 is brought down to 10000, and both the answer and the file must
  // carry the lowered value.
  wanted.stabilization_wait_ms = 60000;
  state::AppSettings expected = wanted;
  expected.stabilization_wait_ms = 10000;

  EXPECT_EQ(invoke("save_settings", settings_arg(wanted)), state::to_json(expected));
  EXPECT_EQ(read_file(home.settings_path()), *state::render_settings_file(expected));
  EXPECT_TRUE(exists(home.autostart_entry()));
  EXPECT_TRUE(watch_status().running);
  EXPECT_EQ(watch_status().folder_count, 1u);

  // The second save switches both off again: the entry has to disappear and the running watcher
  // has to stop.
  expected.launch_at_login = false;
  expected.auto_watch_enabled = false;
  EXPECT_EQ(invoke("save_settings", settings_arg(expected)), state::to_json(expected));
  EXPECT_FALSE(exists(home.autostart_entry()));
  EXPECT_FALSE(watch_status().running);
}

TEST_F(SettingsCommands, ALoginItemThatCannotChangeStoresNothing) {
  store_settings(state::AppSettings{});
  const auto file = read_file(home.settings_path());
  // A plain file in the place of the autostart folder makes creating that folder fail with EEXIST
  // (17). Unlike permission bits, this also holds when the tests run as root.
  write_file(home.root() + "/config/autostart", "a file where the folder should be");

  EXPECT_EQ(invoke("save_settings", settings_arg(watching_settings())).error(),
            "failed to enable launch at login: File exists (os error 17)");
  EXPECT_EQ(read_file(home.settings_path()), file);
  EXPECT_FALSE(watch_status().running);
}

TEST_F(SettingsCommands, ALoginItemThatCannotBeRemovedStoresNothing) {
  state::AppSettings stored;
  stored.launch_at_login = true;
  store_settings(stored);
  const auto file = read_file(home.settings_path());
  // The entry's own path becomes a folder that is not empty, so removing it as a file fails with
  // EISDIR (21).
  test::make_dirs(home.autostart_entry() + "/inside");

  EXPECT_EQ(invoke("save_settings", settings_arg(state::AppSettings{})).error(),
            "failed to disable launch at login: Is a directory (os error 21)");
  EXPECT_EQ(read_file(home.settings_path()), file);
}

TEST_F(SettingsCommands, ASettingsFileThatCannotBeWrittenLeavesTheLoginItemChanged) {
  // Only the data directory is blocked. The autostart entry lives under the config folder, so that
  // step succeeds before the file fails.
  write_file(home.data_dir(), "a file where the data directory should be");

  auto answer = invoke("save_settings", settings_arg(watching_settings()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "failed to create settings directory " + home.data_dir() +
                                ": File exists (os error 17)");
  EXPECT_TRUE(exists(home.autostart_entry()));
  EXPECT_FALSE(watch_status().running);
}

TEST_F(SettingsCommands, AWatchServiceThatCannotBeReachedLeavesTheFileStored) {
  // From here on the watch service answers with an error, so `watch_status()`, which dereferences
  // its result, must not be called in this test.
  break_lock(state.watch);
  const state::AppSettings wanted = watching_settings();
  EXPECT_EQ(invoke("save_settings", settings_arg(wanted)).error(), "failed to lock watch service");
  EXPECT_EQ(read_file(home.settings_path()), *state::render_settings_file(wanted));
}

// The page's copy may be older than the file: a command line added a folder after the page read
// the settings. A save that says what its copy was read as keeps that folder.
TEST_F(SettingsCommands, ASaveFromAnOlderCopyKeepsWhatWasStoredMeanwhile) {
  // The common starting point: one folder, "/a". The file then gains "/added", while the page only
  // changes the wait to 5000.
  state::AppSettings read_as;
  read_as.watch_folders = {{home.root() + "/a", true, true}};
  store_settings(read_as);
  state::AppSettings elsewhere = read_as;
  elsewhere.watch_folders.push_back({home.root() + "/added", true, true});
  store_settings(elsewhere);

  state::AppSettings page = read_as;
  page.stabilization_wait_ms = 5000;
  // Both changes survive: the folders "/a" and "/added" from the file, the wait of 5000 from the
  // page.
  state::AppSettings expected = elsewhere;
  expected.stabilization_wait_ms = 5000;
  Json args = settings_arg(page);
  args["base"] = state::to_json(read_as);
  EXPECT_EQ(invoke("save_settings", args), state::to_json(expected));
  EXPECT_EQ(*state::load_settings_from_file(home.settings_path()), expected);

  // Without a base, the page's record is stored as it is.
  EXPECT_EQ(invoke("save_settings", settings_arg(page)), state::to_json(page));
  // A base that cannot be read is refused under its own argument name, rather than treated as if
  // none had been given.
  args["base"] = Json{{"watchFolders", "nope"}};
  auto refused = invoke("save_settings", args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("invalid args `base` for command `save_settings`: ", 0), 0u);
}

TEST_F(SettingsCommands, SaveRejectsARecordItCannotRead) {
  EXPECT_EQ(invoke("save_settings").error(),
            "invalid args `settings` for command `save_settings`: command save_settings missing "
            "required key settings");
  // The key is there but the list of folders is a number. After both refusals no settings file may
  // exist.
  auto answer = invoke("save_settings", Json{{"settings", Json{{"watchFolders", 3}}}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("invalid args `settings` for command `save_settings`: ", 0), 0u);
  EXPECT_FALSE(exists(home.settings_path()));
}

}  // namespace
}  // namespace daon::shell
