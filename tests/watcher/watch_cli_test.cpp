#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "test_support.h"

extern char** environ;

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;
using test::TempDir;

// `daongyeol-cli watch` as a child process: standard output through a pipe, standard error
// into a file.
class WatchProcess {
 public:
  WatchProcess(const std::vector<std::string>& arguments, const std::string& error_file) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    output_ = pipe_fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text = {DAON_CLI_PATH, "watch"};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, DAON_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) throw std::runtime_error("posix_spawn");
  }

  ~WatchProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // The next line of standard output, or nothing when none comes in time.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd source{output_, POLLIN, 0};
      if (::poll(&source, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t count = ::read(output_, chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(count));
    }
  }

  // Sends `signal` and waits for the exit status; nothing when it does not end in time.
  std::optional<int> stop_with(int signal, std::chrono::milliseconds limit = 60s) {
    ::kill(pid_, signal);
    int status = 0;
    const bool ended = test::eventually(
        [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return std::nullopt;
    pid_ = -1;
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

class WatchCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = state::settings_file_path();
    ASSERT_TRUE(path);
    state::AppSettings settings;
    settings.watch_folders = {{dir.path(), true, true}};
    settings.stabilization_wait_ms = 1000;
    settings.auto_watch_enabled = false;  // the command watches whatever the app's switch says
    ASSERT_TRUE(state::save_settings_to_file(*path, settings));
  }

  bool started() {
    return test::eventually([&] {
      return test::read_file(errors).find("watching 1 folder") != std::string::npos;
    });
  }

  TempDir dir;
  TempDir scratch;
  std::string errors = scratch / "stderr.txt";
};

TEST_F(WatchCliTest, PrintsEachResultAsAJsonLineAndEndsCleanlyOnSigterm) {
  WatchProcess watch({"--json"}, errors);
  ASSERT_TRUE(started()) << test::read_file(errors);
  test::write_file(dir / nfd("보고서.pdf"), "pdf");

  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  const Json result = Json::parse(*line);
  EXPECT_EQ(result["status"], "success");
  EXPECT_EQ(result["originalPath"], dir / nfd("보고서.pdf"));
  EXPECT_EQ(result["finalPath"], dir / nfc("보고서.pdf"));
  EXPECT_EQ(watch.stop_with(SIGTERM), 0);
  EXPECT_TRUE(test::exists(dir / nfc("보고서.pdf")));
}

TEST_F(WatchCliTest, PrintsReadableLinesAndEndsCleanlyOnSigint) {
  WatchProcess watch({}, errors);
  ASSERT_TRUE(started()) << test::read_file(errors);
  test::write_file(dir / nfd("사진.jpg"), "jpg");

  auto line = watch.read_line();
  ASSERT_TRUE(line) << test::read_file(errors);
  EXPECT_EQ(*line, dir / nfd("사진.jpg") + " \u2192 " + nfc("사진.jpg") + " (success)");
  EXPECT_EQ(watch.stop_with(SIGINT), 0);
}

TEST_F(WatchCliTest, ExitsWithAMessageWhenNoSavedFolderExists) {
  std::filesystem::remove_all(dir.path());
  WatchProcess watch({}, errors);
  EXPECT_EQ(watch.stop_with(0), 1);
  EXPECT_NE(test::read_file(errors).find("no enabled saved folder exists"), std::string::npos);
}

}  // namespace
}  // namespace daon::watcher
