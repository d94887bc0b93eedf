#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "common/eventually.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "shell/child_process.h"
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
