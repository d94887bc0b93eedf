/*
 * Runs the command-line watcher as a child process and checks its output, its reaction to signals
 * and its exit status. SetUp saves settings that name one temporary folder, and the child finds
 * them through the environment it inherits. Results come on standard output, and messages go to a
 * file that the tests read. A test must wait for started() before it makes a file or sends a
 * signal.
 */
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

// `daongyeol-cli watch` with `arguments`.
std::vector<std::string> watch_command(const std::vector<std::string>& arguments) {
  // The program path comes first, as argv[0], then the subcommand and the test's own options.
  std::vector<std::string> argv = {DAON_CLI_PATH, "watch"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

class WatchCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = state::DataPaths::from_environment().settings_file();
    ASSERT_TRUE(path);
    state::AppSettings settings;
    settings.watch_folders = {{dir.path(), true, true}};
    settings.stabilization_wait_ms = 1000;
    settings.auto_watch_enabled = true;
    ASSERT_TRUE(state::save_settings_to_file(*path, settings));
  }

  // Polls the child's standard error; false means the message did not appear in time.
  bool started() {
    return test::eventually(
        [&] { return test::read_file(errors).find("watching 1 folder") != std::string::npos; });
  }

  TempDir dir;
  TempDir scratch;
  std::string errors = scratch / "stderr.txt";
};

TEST_F(WatchCliTest, PrintsEachResultAsAJsonLineAndEndsCleanlyOnSigterm) {
  test::ChildProcess watch(watch_command({"--json"}), errors);
  ASSERT_TRUE(started()) << test::read_file(errors);
  test::write_file(dir / nfd("보고서.pdf"), "pdf");

  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  const Json result = Json::parse(*line);
  EXPECT_EQ(result["status"], "success");
  // JSON carries the full path on both sides, while the readable form below shows only the new
  // name after the arrow.
  EXPECT_EQ(result["originalPath"], dir / nfd("보고서.pdf"));
  EXPECT_EQ(result["finalPath"], dir / nfc("보고서.pdf"));
  watch.send(SIGTERM);
  // A status of 0 shows that the signal was handled and did not kill the process.
  EXPECT_EQ(watch.wait(), 0);
  EXPECT_TRUE(test::exists(dir / nfc("보고서.pdf")));
}

TEST_F(WatchCliTest, PrintsReadableLinesAndEndsCleanlyOnSigint) {
  test::ChildProcess watch(watch_command({}), errors);
  ASSERT_TRUE(started()) << test::read_file(errors);
  test::write_file(dir / nfd("사진.jpg"), "jpg");

  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, "success   " + (dir / nfd("사진.jpg")) + " \u2192 " + nfc("사진.jpg"));
  watch.send(SIGINT);
  EXPECT_EQ(watch.wait(), 0);
}

TEST_F(WatchCliTest, ExitsWithAMessageWhenNoSavedFolderExists) {
  // The saved settings still name the folder, so the child finds an entry whose folder is gone.
  std::filesystem::remove_all(dir.path());
  test::ChildProcess watch(watch_command({}), errors);
  // No signal is sent: the child must give up by itself. Once it has ended its messages are
  // complete, so they can be read without polling.
  EXPECT_EQ(watch.wait(), 1);
  EXPECT_NE(test::read_file(errors).find("no enabled saved folder exists"), std::string::npos);
}

}  // namespace
}  // namespace daon::watcher
