#include "shell/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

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

// The child's argument 0, its input, its descriptors and its blocked signals.
constexpr const char* kDescribeSelf =
    "{ tr '\\0' ' ' < /proc/$$/cmdline; echo; readlink /proc/$$/fd/0; ls /proc/$$/fd | tr '\\n' ' "
    "';"
    " echo; grep SigBlk /proc/$$/status; }";

TEST(ChildProcess, EveryChildStartsWithOnlyTheStandardStreamsAndNoSignalBlocked) {
  InheritedState inherited;
  test::TempDir dir;
  const std::string report = dir / "started";

  auto captured = run_captured({"sh", "-c", kDescribeSelf});
  ASSERT_TRUE(captured) << captured.error();
  auto started = start_program(
      "/bin/sh", {"daon-restarted", "-c", std::string(kDescribeSelf) + " > " + report});
  ASSERT_TRUE(started) << started.error();
  test::eventually([&] {
    return test::read_file_if_present(report).value_or("").find("SigBlk") != std::string::npos;
  });

  EXPECT_EQ(captured->output, "sh -c " + std::string(kDescribeSelf) +
                                  " \n/dev/null\n0 1 2 \nSigBlk:\t0000000000000000\n");
  EXPECT_EQ(test::read_file(report), "daon-restarted -c " + std::string(kDescribeSelf) + " > " +
                                         report +
                                         " \n/dev/null\n0 1 2 \nSigBlk:\t0000000000000000\n")
      << "argument 0 as given, the file run all the same";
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
