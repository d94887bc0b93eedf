/*
 * Runs the command line program the way people tend to use it and pins down what it answers: help
 * and version in their several spellings, mistyped words, several folders at once, colours and odd
 * file names. Tables of cases hold the arguments and the expected status and output, and loops run
 * them. Status 2 stands for wrong usage here, 1 for a path that could not be read.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

// The program's own settings and data go below `home`, while the files to scan lie in `dir`, so
// neither shows up in the other. Both are new for each test.
class HabitsTest : public testing::Test {
 protected:
  RunResult cli(std::vector<std::string> args) { return run_cli(args, home.path()); }

  TempDir home;
  TempDir dir;
};

TEST_F(HabitsTest, AnswersTheCommonQuestionsOfAUser) {
  const std::string version = std::string("daongyeol-cli ") + DAON_VERSION + "\n";
  // This text is the expected output of `help scan` and `scan -h` below, so the test stops here if
  // it could not be had.
  const RunResult scan_help = cli({"scan", "--help"});
  ASSERT_EQ(scan_help.status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"version"}, 0, version, ""},
      {{"help", "scan"}, 0, scan_help.out, ""},
      {{"scan", "-h"}, 0, scan_help.out, ""},
      {{"help", "bogus"}, 2, "", "daongyeol-cli: unknown command 'bogus'\n\nusage: "},
      {{"bogus"}, 2, "", "daongyeol-cli: unknown command 'bogus'\n\nusage: "},
      {{"bo\x1b[2Jgus"}, 2, "", "daongyeol-cli: unknown command 'bo\\x1b[2Jgus'\n"},
      {{"invoke"},
       2,
       "",
       "daongyeol-cli invoke: expected COMMAND and at most one JSON-ARGS\n"
       "run 'daongyeol-cli invoke --help' for usage\n"},
      {{"invoke", "--bogus"}, 2, "", "daongyeol-cli invoke: unknown option --bogus\n"},
      {{"invoke", "bogus"},
       2,
       "",
       "daongyeol-cli: command bogus not found\nthe commands:\n  app_info\n"},
      {{"invoke", "scan_folder", "{path:"},
       2,
       "",
       "daongyeol-cli: invalid JSON arguments for command scan_folder at line 1, column 2: "
       "syntax error while parsing object key - invalid literal; last read: '{p'; expected "
       "string literal\n"},
      // The column counts characters, not bytes.
      {{"invoke", "scan_folder", "{\n  \"path\": \"사진\",\n  \"사진\": x\n}"},
       2,
       "",
       "daongyeol-cli: invalid JSON arguments for command scan_folder at line 3, column 9: "},
      {{"sacn"}, 2, "", "daongyeol-cli: unknown command 'sacn'; did you mean 'scan'?\n\nusage: "},
      {{"help", "normalise"},
       2,
       "",
       "daongyeol-cli: unknown command 'normalise'; did you mean 'normalize'?\n\nusage: "},
      {{"invoke", "scan_foldr"},
       2,
       "",
       "daongyeol-cli: command scan_foldr not found; did you mean 'scan_folder'?\nthe commands:\n"},
      {{"config", "get", "stabilisationWaitMs"},
       2,
       "",
       "daongyeol-cli config: unknown key 'stabilisationWaitMs'; did you mean "
       "'stabilizationWaitMs'? (the keys: "},
      {{"config", "sett", "defaultRecursive", "true"},
       2,
       "",
       "daongyeol-cli config: unknown action 'sett'; did you mean 'set'?\n"},
      {{"folders", "ad", "x"},
       2,
       "",
       "daongyeol-cli folders: unknown action 'ad'; did you mean 'add'?\n"},
      {{"config", "get", "colour"},
       2,
       "",
       "daongyeol-cli config: unknown key 'colour' (the keys: autoWatchEnabled, "
       "stabilizationWaitMs, defaultRecursive, launchAtLogin)\n"},
      {{"config", "set", "autoWatchEnabled", "yes"},
       2,
       "",
       "daongyeol-cli config: autoWatchEnabled takes true or false, not 'yes'\n"},
      {{"config", "set", "stabilizationWaitMs", "1.5"},
       2,
       "",
       "daongyeol-cli config: stabilizationWaitMs takes a whole number of milliseconds, not "
       "'1.5'\n"},
      {{"config", "set", "defaultRecursive"},
       2,
       "",
       "daongyeol-cli config: set needs a KEY and a VALUE\n"},
      {{"config", "drop"}, 2, "", "daongyeol-cli config: unknown action 'drop'\n"},
      {{"folders", "add"}, 2, "", "daongyeol-cli folders: add needs a PATH\n"},
      {{"folders", "move", "a"}, 2, "", "daongyeol-cli folders: unknown action 'move'\n"},
      {{"folders", "remove", "a", "--disabled"},
       2,
       "",
       "daongyeol-cli folders: --no-recursive and --disabled go with add\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0];
    // Just the beginning is compared, because longer usage text or a list may follow it.
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << c.args[0] << ": " << run.err;
    // Any text starts with an empty string, so the check above proves nothing for cases that
    // expect silence; this one does.
    if (c.err_start.empty()) {
      EXPECT_EQ(run.err, "") << c.args[0];
    }
  }
  // `scan` is left out because the table above has already compared its help texts.
  for (const std::string command : {"normalize", "watch", "folders", "config", "invoke"}) {
    const RunResult help = cli({"help", command});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(help.out.starts_with("usage: daongyeol-cli " + command)) << help.out;
    EXPECT_EQ(cli({command, "--help"}).out, help.out) << command;
  }
}

TEST_F(HabitsTest, ListsTheTablesCommandsWithTheirArgumentsAndDefaults) {
  const RunResult run = cli({"invoke", "--list"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The lines are searched for one by one, so further commands in the list do not break the test.
  // An argument with "=" shows the default used when it is left out.
  for (const std::string line : {
           "  app_info\n",
           "  scan_folder {\"path\": string, \"recursive\": boolean = true}\n",
           "  normalize_folder {\"path\": string, \"recursive\": boolean = true, \"dryRun\": "
           "boolean = false, \"stabilizationWaitMs\": integer = 3000}\n",
           "  recent_logs {\"limit\": integer = 10}\n",
           "  save_settings {\"settings\": object}\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
  // The message for an unknown command must end with exactly the text that --list prints, so the
  // two cannot drift apart.
  const RunResult unknown = cli({"invoke", "bogus"});
  EXPECT_EQ(unknown.err, "daongyeol-cli: command bogus not found\nthe commands:\n" + run.out);
}

TEST_F(HabitsTest, ScansSeveralFoldersEachShownBehindItsPath) {
  TempDir other;
  write_file(dir / nfd("가.txt"), "a");
  write_file(other / nfd("나.txt"), "b");
  // With two paths the full path stands before the name, which tells apart equal names in
  // different folders. A single folder gives names relative to it, as the colour test below
  // expects.
  const RunResult run = cli({"scan", dir.path(), other.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "planned   " + (dir / nfd("가.txt")) + " → 가.txt\nplanned   " +
                         (other / nfd("나.txt")) + " → 나.txt\n");
  EXPECT_EQ(run.err, "2 names to compose\n");

  // One PATH that cannot be read does not stop the others; the status tells of it.
  const RunResult missing = cli({"scan", dir / "missing", other.path()});
  // The surviving line still carries its full path: the form follows the number of paths given,
  // not the number that could be read. The summary counts just the readable folder.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "planned   " + (other / nfd("나.txt")) + " → 나.txt\n");
  EXPECT_EQ(missing.err, "daongyeol-cli: failed to read " + (dir / "missing") +
                             ": No such file or directory (os error 2)\n1 name to compose\n");
}

TEST_F(HabitsTest, ColoursCollisionsAndFailuresWhenAsked) {
  write_file(dir / "사진.jpg", "composed");
  write_file(dir / nfd("사진.jpg"), "decomposed");
  const std::string plain = "collision " + nfd("사진.jpg") + " → 사진_1.jpg\n";
  // The colour is reset before the space, so the escape codes enclose the status word alone.
  const std::string coloured = "\033[33mcollision\033[0m " + nfd("사진.jpg") + " → 사진_1.jpg\n";
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> environment;
    std::string out;
  };
  // An explicit `always` beats NO_COLOR, whether its value is joined with "=" or given as the next
  // argument.
  const std::vector<Case> cases = {
      {{}, {}, plain},  // standard output is not a terminal here
      {{"--color=always"}, {}, coloured},
      {{"--color", "always"}, {"NO_COLOR=1"}, coloured},
      {{"--color=never"}, {}, plain},
      {{"--color=auto"}, {"NO_COLOR=1"}, plain},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan", dir.path()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    CliOptions options;
    options.environment = c.environment;
    const RunResult run = run_cli(args, home.path(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // JSON is meant for programs, so even `always` must not put an escape character into it.
  const RunResult json = cli({"scan", "--json", "--color=always", dir.path()});
  EXPECT_EQ(json.out.find('\033'), std::string::npos) << json.out;
}

TEST_F(HabitsTest, EscapesControlsInNamesAndKeepsJsonExact) {
  // The name holds an escape sequence that clears a terminal, a bell, a line feed and a
  // right-to-left override. Printed raw, the line feed alone would split one entry over two lines.
  const std::string hostile = nfd("가") + "\x1b[2J\a\n\u202e.txt";
  write_file(dir / hostile, "x");
  const RunResult run = cli({"scan", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "planned   " + nfd("가") +
                         "\\x1b[2J\\x07\\n\\u202e.txt → 가\\x1b[2J\\x07\\n\\u202e.txt\n");

  // Here the name must survive unchanged: after parsing it equals the stored one byte for byte, so
  // a program can use it to open the file.
  const RunResult json = cli({"scan", "--json", dir.path()});
  EXPECT_EQ(Json::parse(json.out)[0]["originalName"], hostile);
}

}  // namespace
}  // namespace daon::test
