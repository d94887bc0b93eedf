/*
 * Checks the bash completion by running it in a real shell. A helper builds a script that sets the
 * variables bash would set at a Tab key, calls the completion function and prints its candidates,
 * which the table of cases then compares exactly.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace daon::test {
namespace {

// Loads the completion in an interactive bash, then completes `line` (words separated by
// spaces, the last one being completed) and prints the candidates one per line.
RunResult complete_in_bash(const std::string& home, const std::string& line,
                           const std::string& working_dir = "/") {
  // `read` drops a trailing blank, so an empty word is added for it: "config set autoWatchEnabled
  // " after the program name gives five words and COMP_CWORD 4. `line` stands between single
  // quotes and must hold none itself. A completion that cannot be loaded ends with status 9.
  const std::string script = std::string("source '") + DAON_BASH_COMPLETION + "' || exit 9\n" +
                             "COMP_LINE='" + line + "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"\n" +
                             "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n" +
                             "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMP_POINT=${#COMP_LINE}\n" +
                             "COMP_WORDS[0]='" + DAONGYEOL_CLI + "'\n" +
                             "_daongyeol_cli; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // These three variables are the environment, and --norc skips the user's start-up file.
  return run_program({"env", "-C", working_dir, "bash", "--norc", "-i", "-c", script},
                     {std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin", "TERM=dumb"}});
}

TEST(Completion, LoadsInAnInteractiveBashAndCompletesCommandsOptionsAndKeys) {
  TempDir home;
  struct Case {
    std::string line;
    std::string candidates;
  };
  const std::vector<Case> cases = {
      {"daongyeol-cli no", "normalize\n"},
      {"daongyeol-cli folders en", "enable\n"},
      {"daongyeol-cli config set sta", "stabilizationWaitMs\n"},
      {"daongyeol-cli config set autoWatchEnabled ", "true\nfalse\n"},
      {"daongyeol-cli scan --keep", "--keep-going\n"},
      {"daongyeol-cli invoke scan_", "scan_folder\n"},
      // scan and normalize take a file alone as well as a folder.
      {"daongyeol-cli scan 사", "사진.jpg\n"},
      {"daongyeol-cli scan 문", "문서\n"},
      {"daongyeol-cli normalize 사", "사진.jpg\n"},
  };
  write_file(home / "사진.jpg", "jpg");
  make_dirs(home / "문서");
  for (const auto& c : cases) {
    const RunResult run = complete_in_bash(home.path(), c.line, home.path());
    EXPECT_EQ(run.status, 0) << c.line << run.err;
    EXPECT_EQ(run.out, c.candidates) << c.line;
    // An interactive bash without a terminal may warn about job control, so the error output is
    // searched for bad signs and not required to be empty.
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("command not found"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace daon::test
