/*
 * Runs the real command-line program as a child process and changes its settings file underneath
 * it. A test saves settings, starts the child, and waits for a message on standard error before
 * each next step, because the child reacts in its own time. Renames are read from its standard
 * output as lines. Message counts are cumulative over the child's life, so a second "watching 1
 * folder" shows that watching began again.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "common/child_process.h"
#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "test_support.h"

namespace daon::watcher {
namespace {

using test::nfc;
using test::nfd;
using test::TempDir;

// `daongyeol-cli watch` as a daemon: it follows settings.json as other processes change it.
class WatchCliSettingsTest : public ::testing::Test {
 protected:
  // The settings must be saved before a test starts the child, which reads them at its start.
  void SetUp() override {
    auto path = state::DataPaths::from_environment().settings_file();
    ASSERT_TRUE(path);
    settings_path = *path;
    store(first.path(), true);
  }

  // Writes a whole new settings object each time, so nothing from an earlier save carries over. A
  // failed assertion here ends this helper but not the test that called it.
  void store(const std::string& folder, bool auto_watch) {
    state::AppSettings settings;
    settings.watch_folders = {{folder, true, true}};
    settings.stabilization_wait_ms = 1000;
    settings.auto_watch_enabled = auto_watch;
    ASSERT_TRUE(state::save_settings_to_file(settings_path, settings));
  }

  size_t said(const std::string& text) {
    const std::string all = test::read_file(errors);
    size_t count = 0;
    // Moves on by one character after each match. The whole file is read again on each call, since
    // the child may still be adding to it.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  // Waits for at least this many; a test that needs an exact number compares said() afterwards.
  bool says(const std::string& text, size_t times) {
    return test::eventually([&] { return said(text) >= times; });
  }

  std::string settings_path;
  TempDir first;
  TempDir second;
  TempDir scratch;
  // Declared after scratch because members are initialized in order and this path is built from
  // it.
  std::string errors = scratch / "stderr.txt";
};

TEST_F(WatchCliSettingsTest, MovesToTheFoldersAnotherProcessSavesAndReloadsOnSighup) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  store(second.path(), true);
  // The count of 2 proves that the save was taken up. Writing the file before that could race with
  // the move to the second folder.
  ASSERT_TRUE(says("watching 1 folder", 2)) << test::read_file(errors);
  test::write_file(second / nfd("회의록.txt"), "notes");
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (second / nfd("회의록.txt")) + " \u2192 " + nfc("회의록.txt"));

  // The settings have not changed since the last save, yet the signal still makes the child read
  // them and announce its watching a third time.
  watch.send(SIGHUP);
  ASSERT_TRUE(says("watching 1 folder", 3)) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

// The complete text with its newline, since one test compares it with all of standard error.
constexpr const char* kSwitchedOff =
    "daongyeol-cli watch: automatic watching is off; waiting until it is turned on "
    "('daongyeol-cli config set autoWatchEnabled true')\n";

TEST_F(WatchCliSettingsTest, FollowsTheSwitchOnceItIsTurned) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  store(first.path(), false);  // turned off: the watching pauses
  ASSERT_TRUE(says(kSwitchedOff, 1)) << test::read_file(errors);
  store(first.path(), true);
  // Turning the switch back on restarts the watching in the same process, hence a second message
  // and not a first.
  ASSERT_TRUE(says("watching 1 folder", 2)) << test::read_file(errors);
  watch.send(SIGINT);
  EXPECT_EQ(watch.wait(), 0);
}

// After a reboot under the user unit, a switch the user turned off is honoured: nothing is
// renamed until it is turned on.
TEST_F(WatchCliSettingsTest, WaitsWhileTheSwitchIsOffAtStartAndBeginsOnceItIsTurnedOn) {
  // Replaces the settings from SetUp, and the file is made before the child starts, so its later
  // rename cannot depend on an event for its creation.
  store(first.path(), false);
  test::write_file(first / nfd("사진.jpg"), "jpg");
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says(kSwitchedOff, 1)) << test::read_file(errors);
  // Equality, not a search: up to here the child has said nothing but this, so it has not
  // announced any watching.
  EXPECT_EQ(test::read_file(errors), kSwitchedOff);
  EXPECT_TRUE(test::exists(first / nfd("사진.jpg")));

  store(first.path(), true);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (first / nfd("사진.jpg")) + " \u2192 " + nfc("사진.jpg"));
  EXPECT_EQ(said(kSwitchedOff), 1u) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

// A user namespace whose inotify limit leaves the watch service its one instance: the settings
// follower cannot start, as on a machine whose limit is reached.
TEST_F(WatchCliSettingsTest, SighupReadsTheSettingsWhenNothingFollowsTheFile) {
  // With sh -c, the argument after the script becomes $0, here the program's path. exec replaces
  // the shell, so signals and the exit status belong to the program, and && keeps it from running
  // with the limit unchanged.
  const std::string limit_one =
      "echo 1 > /proc/sys/user/max_inotify_instances && exec \"$0\" watch";
  // Tries the same unshare options on a harmless command first, so a machine that forbids them
  // skips the test instead of failing it.
  if (test::run_program({"unshare", "--user", "--map-root-user", "true"}).status != 0) {
    GTEST_SKIP() << "no user namespace here (unshare --user fails): the inotify limit cannot be "
                    "lowered for one process";
  }
  test::ChildProcess watch(
      {"unshare", "--user", "--map-root-user", "sh", "-c", limit_one, DAON_CLI_PATH}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);
  // Watching works although following the file does not: the one instance went to the watch
  // service.
  ASSERT_TRUE(says("daongyeol-cli watch: failed to follow the settings file: ", 1))
      << test::read_file(errors);

  store(second.path(), true);
  // With no follower running, the save alone goes unnoticed; the signal is what makes the child
  // read it.
  watch.send(SIGHUP);
  ASSERT_TRUE(says("watching 1 folder", 2)) << test::read_file(errors);
  test::write_file(second / nfd("회의록.txt"), "notes");
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (second / nfd("회의록.txt")) + " \u2192 " + nfc("회의록.txt"));

  store(second.path(), false);
  // The same path must also carry the switch: the signal pauses the watching without ending the
  // process.
  watch.send(SIGHUP);
  ASSERT_TRUE(says(kSwitchedOff, 1)) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

TEST_F(WatchCliSettingsTest, ASettingsFileThatDoesNotParseIsReportedOnceAndChangesNothing) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  // Just the start of the message; the parser's own text after it is not compared.
  const std::string fault = "daongyeol-cli watch: failed to parse settings " + settings_path;
  test::write_file(settings_path, "{ not json");
  ASSERT_TRUE(says(fault, 1)) << test::read_file(errors);
  // The same broken text again, which must not add a second report.
  test::write_file(settings_path, "{ not json");
  // Still watching the first folder: a new name there is composed.
  test::write_file(first / nfd("사진.jpg"), "jpg");
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (first / nfd("사진.jpg")) + " \u2192 " + nfc("사진.jpg"));
  EXPECT_EQ(said(fault), 1u) << test::read_file(errors);
  // Still one: the broken file neither stopped nor restarted the watching.
  EXPECT_EQ(said("watching 1 folder"), 1u) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

}  // namespace
}  // namespace daon::watcher
