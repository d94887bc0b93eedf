#include <gtest/gtest.h>
#include <signal.h>

#include "common/child_process.h"
#include "common/eventually.h"
#include "common/file_helpers.h"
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
  void SetUp() override {
    auto path = state::DataPaths::from_environment().settings_file();
    ASSERT_TRUE(path);
    settings_path = *path;
    store(first.path(), false);
  }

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
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  bool says(const std::string& text, size_t times) {
    return test::eventually([&] { return said(text) >= times; });
  }

  std::string settings_path;
  TempDir first;
  TempDir second;
  TempDir scratch;
  std::string errors = scratch / "stderr.txt";
};

TEST_F(WatchCliSettingsTest, MovesToTheFoldersAnotherProcessSavesAndReloadsOnSighup) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  store(second.path(), false);
  ASSERT_TRUE(says("watching 1 folder", 2)) << test::read_file(errors);
  test::write_file(second / nfd("회의록.txt"), "notes");
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (second / nfd("회의록.txt")) + " \u2192 " + nfc("회의록.txt"));

  watch.send(SIGHUP);
  ASSERT_TRUE(says("watching 1 folder", 3)) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

TEST_F(WatchCliSettingsTest, FollowsTheSwitchOnceItIsTurned) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  store(first.path(), true);  // turned on: still watching
  ASSERT_TRUE(says("watching 1 folder", 2)) << test::read_file(errors);
  store(first.path(), false);  // turned off: the watching pauses
  ASSERT_TRUE(says("automatic watching is off; waiting for the settings", 1))
      << test::read_file(errors);
  store(first.path(), true);
  ASSERT_TRUE(says("watching 1 folder", 3)) << test::read_file(errors);
  watch.send(SIGINT);
  EXPECT_EQ(watch.wait(), 0);
}

TEST_F(WatchCliSettingsTest, ASettingsFileThatDoesNotParseIsReportedOnceAndChangesNothing) {
  test::ChildProcess watch({DAON_CLI_PATH, "watch"}, errors);
  ASSERT_TRUE(says("watching 1 folder", 1)) << test::read_file(errors);

  const std::string fault = "daongyeol-cli watch: failed to parse settings " + settings_path;
  test::write_file(settings_path, "{ not json");
  ASSERT_TRUE(says(fault, 1)) << test::read_file(errors);
  test::write_file(settings_path, "{ not json");
  // Still watching the first folder: a new name there is composed.
  test::write_file(first / nfd("사진.jpg"), "jpg");
  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (first / nfd("사진.jpg")) + " \u2192 " + nfc("사진.jpg"));
  EXPECT_EQ(said(fault), 1u) << test::read_file(errors);
  EXPECT_EQ(said("watching 1 folder"), 1u) << test::read_file(errors);
  watch.send(SIGTERM);
  EXPECT_EQ(watch.wait(), 0);
}

}  // namespace
}  // namespace daon::watcher
