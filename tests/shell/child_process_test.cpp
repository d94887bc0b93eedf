#include "shell/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "shell/url_opener.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

TEST(ChildProcess, CapturesOutputAndStatusWithoutAShell) {
  auto result = run_captured({"printf", "%s|", "a b", "$HOME", "`x`", ";"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->output, "a b|$HOME|`x`|;|") << "each argument reaches the program unchanged";

  auto failing = run_captured({"sh", "-c", "echo oops >&2; exit 3"});
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->exit_status, 3);
  EXPECT_EQ(failing->output, "oops\n");
}

TEST(ChildProcess, AMissingProgramIsAnError) {
  EXPECT_EQ(run_captured({"daon-no-such-program"}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(start_detached({"daon-no-such-program"}).error(),
            "No such file or directory (os error 2)");
}

// A reaped child leaves no entry in /proc; a zombie would.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  return !stat;
}

TEST(ChildProcess, DetachedChildrenAreReaped) {
  auto pid = start_detached({"true"});
  ASSERT_TRUE(pid) << pid.error();
  test::eventually([&] { return process_gone(*pid); });
  EXPECT_TRUE(process_gone(*pid));
}

// A descriptor left open across exec by mistake, and a signal blocked by a waiting thread, as the
// app and the command line's watch hold them while they start children.
class InheritedState {
 public:
  InheritedState() : leaked_(::open("/dev/null", O_RDONLY)) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old_mask_);
  }
  ~InheritedState() {
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::close(leaked_);
  }

 private:
  int leaked_;
  sigset_t old_mask_;
};

// What a running child was started with, read from /proc: its arguments, where its standard
// input comes from, its open descriptors and its blocked signals.
struct StartedChild {
  std::string arguments;
  std::string input;
  std::vector<std::string> descriptors;
  std::string blocked;
};

StartedChild describe(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  StartedChild child;
  child.arguments = test::read_file(proc + "/cmdline");
  std::replace(child.arguments.begin(), child.arguments.end(), '\0', ' ');
  child.input = std::filesystem::read_symlink(proc + "/fd/0").string();
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    child.descriptors.push_back(entry.path().filename().string());
  }
  std::sort(child.descriptors.begin(), child.descriptors.end());
  std::istringstream status(test::read_file(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) child.blocked = line;
  }
  return child;
}

TEST(ChildProcess, EveryChildStartsWithOnlyTheStandardStreamsAndNoSignalBlocked) {
  InheritedState inherited;
  struct Case {
    const char* name;
    std::function<Result<pid_t>()> start;
    std::string arguments;
  };
  const std::vector<Case> cases = {
      {"detached",
       [] {
         return start_detached({"sleep", "30"});
       },
       "sleep 30 "},
      // Argument 0 as given, the file run all the same.
      {"restarted",
       [] {
         return start_program("/bin/sleep", {"daon-restarted", "30"});
       },
       "daon-restarted 30 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pid = c.start();
    ASSERT_TRUE(pid) << pid.error();
    // The program itself opens files while it starts (its locale): a descriptor leaked to it
    // stays, one of its own soon goes.
    StartedChild child;
    test::eventually([&] {
      child = describe(*pid);
      return child.arguments == c.arguments && child.descriptors.size() == 3;
    });
    ::kill(*pid, SIGTERM);  // at its default action: the child ends
    EXPECT_EQ(child.arguments, c.arguments);
    EXPECT_EQ(child.input, "/dev/null");
    EXPECT_EQ(child.descriptors, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(child.blocked, "SigBlk:\t0000000000000000");
  }
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorOfItsOwn) {
  EXPECT_EQ(start_program("/daon/no/such/program", {"daongyeol"}).error(),
            "No such file or directory (os error 2)");
}

TEST(OpenUrl, StartsTheOpenerWithTheAddressAsItsOneArgument) {
  test::FakePrograms programs;
  programs.add_recorder("xdg-open");
  ASSERT_TRUE(open_url("https://example.org/a b?c=$d"));
  test::eventually([&] { return !programs.calls().empty(); });
  EXPECT_EQ(programs.calls(), std::vector<std::string>{"xdg-open https://example.org/a b?c=$d"});
}

TEST(OpenUrl, ReportsAnOpenerThatCannotStart) {
  test::TempDir empty;
  test::ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(open_url("https://example.org").error(),
            "failed to open https://example.org: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace daon::shell
