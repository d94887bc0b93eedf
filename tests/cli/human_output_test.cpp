/*
 * Checks what people and scripts see from the scan and normalize commands: entry lines on standard
 * output, summaries and errors on standard error, and the exit status. Each test puts composed and
 * decomposed names into a temporary folder, runs the program on it and compares the output, and
 * often the folder afterwards. The status is 0 for success, 1 when a folder or the log fails, 2
 * for wrong usage and 3 when an entry could not be renamed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

// Lets two outputs be compared whatever the order of their lines, while repeated lines still
// count. "b\na\n" gives {"a", "b"}: the final line feed adds no empty line.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without this, `end + 1` would wrap round to 0 and the loop would start again from the
    // beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `home` takes the program's settings and log, away from the entries in `dir` that the tests list
// and count.
class HumanOutputTest : public testing::Test {
 protected:
  RunResult cli(std::vector<std::string> args) { return run_cli(args, home.path()); }

  TempDir home;
  TempDir dir;
};

TEST_F(HumanOutputTest, ScanShowsThePlanAndASummary) {
  // The composed name is already taken, so the decomposed twin has to move to a numbered one.
  write_file(dir / "사진.jpg", "composed");
  write_file(dir / nfd("사진.jpg"), "decomposed");
  make_dirs(dir / nfd("폴더"));
  // A line feed in a name must come out as a visible \n, or this entry would take up two lines.
  write_file(dir / (nfd("폴더") + "/" + nfd("줄\n바꿈.txt")), "x");

  RunResult run = cli({"scan", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sorted_lines(run.out),
            sorted_lines("collision " + nfd("사진.jpg") + " → 사진_1.jpg\n" + "planned   " +
                         nfd("폴더") + "/" + nfd("줄\\n바꿈.txt") + " → 줄\\n바꿈.txt\n" +
                         "planned   " + nfd("폴더") + "/ → 폴더/\n"));
  // The summary goes to standard error, so that the lines on standard output can be counted.
  EXPECT_EQ(run.err, "3 names to compose, 1 with a numbered name\n");

  // Without recursion the file inside the folder drops out, which leaves the photo and the folder
  // itself: 2 names in place of 3.
  RunResult shallow = cli({"scan", "--no-recursive", dir.path()});
  EXPECT_EQ(shallow.err, "2 names to compose, 1 with a numbered name\n");
  RunResult quiet = cli({"scan", "-q", dir.path()});
  // Compared unsorted, so two scans of an unchanged folder must also print their lines in the same
  // order.
  EXPECT_EQ(quiet.out, run.out);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(HumanOutputTest, ScanPrintsJsonAndErrors) {
  write_file(dir / nfd("가.txt"), "a");
  RunResult json = cli({"scan", dir.path(), "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(Json::parse(json.out)[0]["finalName"], "가.txt");

  RunResult missing = cli({"scan", dir / "missing"});
  EXPECT_EQ(missing.status, 1);
  // With no folder read there is neither a plan nor a summary, just the error.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "daongyeol-cli: failed to read " + (dir / "missing") +
                             ": No such file or directory (os error 2)\n");
}

TEST_F(HumanOutputTest, NormalizeRenamesAndSummarises) {
  write_file(dir / nfd("가.txt"), "a");
  make_dirs(dir / nfd("나"));
  RunResult run = cli({"normalize", dir.path(), "--wait-ms", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  // No progress bar when standard error is not a terminal.
  EXPECT_EQ(run.err, "2 names renamed, 0 failed\n");
  EXPECT_EQ(sorted_lines(run.out), sorted_lines("success   " + nfd("가.txt") +
                                                " → 가.txt\nsuccess   " + nfd("나") + "/ → 나/\n"));
  // The literals are composed, so a name left decomposed would not match although it looks the
  // same.
  EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{"가.txt", "나"}));
}

TEST_F(HumanOutputTest, DrawsAProgressBarOnATerminal) {
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  // The last argument makes standard error a terminal, which is what brings out the bar.
  RunResult run = run_cli({"normalize", dir.path(), "--wait-ms", "0"}, home.path(), true);
  EXPECT_EQ(run.status, 0) << run.err;
  // "\r" goes back to the start of the line and "\033[K" clears it, so each drawing replaces the
  // one before. The bar is 24 cells wide: 1 of 2 fills 12. Even with --wait-ms 0 it announces a
  // wait of up to 0.2 s.
  EXPECT_NE(
      run.err.find("\r\033[K[------------------------] 0/2  waiting up to 0.2 s for files to settle"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\r\033[K[############------------] 1/2  "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\r\033[K[########################] 2/2  "), std::string::npos) << run.err;
  // The terminal turns the summary's line feed into "\r\n".
  EXPECT_TRUE(run.err.ends_with("\r\033[K2 names renamed, 0 failed\r\n")) << run.err;

  // The first two names are composed by now, so this new file is the one entry left to rename.
  // With -q the bar disappears too, even on a terminal.
  write_file(dir / nfd("다.txt"), "c");
  RunResult quiet = run_cli({"normalize", "-q", dir.path(), "--wait-ms", "0"}, home.path(), true);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "success   " + nfd("다.txt") + " → 다.txt\n");
}

TEST_F(HumanOutputTest, NormalizeDryRunAndJson) {
  write_file(dir / nfd("가.txt"), "a");
  // The second round finds the same decomposed file because the first renamed nothing.
  for (const std::string flag : {"--dry-run", "-n"}) {
    RunResult dry = cli({"normalize", flag, dir.path()});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "dry-run   " + nfd("가.txt") + " → 가.txt\n");
    EXPECT_EQ(dry.err, "1 name would be composed (dry run, nothing renamed)\n");
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("가.txt")});
  }

  RunResult json = cli({"normalize", "--json", "--wait-ms=0", dir.path()});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json results = Json::parse(json.out);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["status"], "success");
  // The JSON record has the full path, where the line for people shows the bare name.
  EXPECT_EQ(results[0]["finalPath"], dir / "가.txt");
}

// One array for all folders, begun by its first record: an empty run prints an empty array, a run
// with a failed folder and no record prints none, and a failed folder leaves the others' whole.
TEST_F(HumanOutputTest, NormalizeJsonIsOneArrayForAllFolders) {
  const std::string empty = dir / "empty";
  const std::string full = dir / "full";
  const std::string missing = dir / "missing";
  make_dirs(empty);
  write_file(full + "/" + nfd("가.txt"), "a");
  write_file(full + "/" + nfd("나.txt"), "b");
  struct Case {
    std::vector<std::string> folders;
    std::string out;  // empty: compare the number of records instead
    size_t records;
    int status;
  };
  // `full` is used in one case alone, since the run renames its two files and a later one would
  // have nothing to record. An empty folder beside a missing one prints no "[]", so output that
  // looks like a complete, empty result cannot hide the failure.
  const Case cases[] = {
      {{empty}, "[]\n", 0, 0},
      {{missing}, "", 0, 1},
      {{empty, missing}, "", 0, 1},
      {{missing, full, empty}, "", 2, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"normalize", "--json", "--wait-ms=0"};
    args.insert(args.end(), c.folders.begin(), c.folders.end());
    RunResult json = cli(args);
    EXPECT_EQ(json.status, c.status) << json.err;
    if (c.records == 0) {
      EXPECT_EQ(json.out, c.out) << json.err;
    } else {
      // A missing end of the array is reported here, with the output, before the text is parsed.
      ASSERT_TRUE(json.out.ends_with("]\n")) << json.out;
      EXPECT_EQ(Json::parse(json.out).size(), c.records) << json.out;
    }
  }
}

TEST_F(HumanOutputTest, NormalizeAddsRealRunsToTheActivityLog) {
  const std::string log = home / "data/com.daongyeol.desktop/activity.jsonl";
  write_file(dir / nfd("가.txt"), "a");
  // The dry run has to come first: once a real run has written the log, its absence could no
  // longer be checked.
  RunResult dry = cli({"normalize", "--dry-run", dir.path()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(std::filesystem::exists(log));

  RunResult run = cli({"normalize", "--wait-ms", "0", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  // One rename makes one line, so the whole log can be parsed as a single JSON object.
  const std::string line = read_file(log);
  ASSERT_TRUE(line.ends_with("\n"));
  const Json entry = Json::parse(line);
  EXPECT_EQ(entry["status"], "success");
  EXPECT_EQ(entry["originalPath"], dir / nfd("가.txt"));
  EXPECT_EQ(entry["finalPath"], dir / "가.txt");
  EXPECT_TRUE(entry.contains("timestampMs"));
}

TEST_F(HumanOutputTest, NormalizeReportsALogThatCannotBeWrittenAfterRenaming) {
  make_dirs(home / "data");
  // A plain file at this path keeps the log folder from being created, whatever rights the test
  // runs with.
  write_file(home / "data/com.daongyeol.desktop", "a file where the data folder belongs");
  write_file(dir / nfd("가.txt"), "a");
  RunResult run = cli({"normalize", "--wait-ms", "0", dir.path()});
  // The status tells of the lost log entry, yet the rename stays in place and is still reported in
  // full.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "daongyeol-cli: failed to create log directory " +
                         home / "data/com.daongyeol.desktop" +
                         ": File exists (os error 17)\n1 name renamed, 0 failed\n");
  EXPECT_EQ(run.out, "success   " + nfd("가.txt") + " → 가.txt\n");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"가.txt"});
}

TEST_F(HumanOutputTest, NormalizeExitsWithThreeWhenAnEntryFails) {
  std::string name;
  // Each character takes 3 bytes in UTF-8, so 85 of them make 255, the longest name common Linux
  // file systems accept. NFC turns each into two characters of 3 bytes, 510 in all, so the file
  // can be created but not renamed.
  for (int i = 0; i < 85; ++i) name += "\u0958";  // composes to twice its bytes
  write_file(dir / name, "x");
  RunResult run = cli({"normalize", dir.path(), "--wait-ms", "0"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.out,
            "failed    " + name + " → " + nfc(name) + ": File name too long (os error 36)\n");
  EXPECT_EQ(run.err, "0 names renamed, 1 failed\n");
}

TEST_F(HumanOutputTest, RejectsBadUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // "-qn" is refused as a whole and not split into -q and -n. The "-5" after --wait-ms is taken as
  // its value, so the message is about the number and not about an unknown option.
  const std::vector<Case> cases = {
      {{"scan"}, "daongyeol-cli scan: expected at least one PATH"},
      {{"normalize", "-q"}, "daongyeol-cli normalize: expected at least one PATH"},
      {{"scan", "-x", "a"}, "daongyeol-cli scan: unknown option -x"},
      {{"scan", "-qn", "a"}, "daongyeol-cli scan: unknown option -qn"},
      {{"scan", "--color=sometimes", "a"},
       "daongyeol-cli scan: option --color takes auto, always or never, not 'sometimes'"},
      {{"watch", "a"},
       "daongyeol-cli watch: takes no PATH; add folders with 'daongyeol-cli folders add PATH'"},
      {{"watch", "--dry-run"}, "daongyeol-cli watch: unknown option --dry-run"},
      {{"scan", "--dry-run", "a"}, "daongyeol-cli scan: unknown option --dry-run"},
      {{"normalize", "a", "--wait-ms"}, "daongyeol-cli normalize: option --wait-ms needs a value"},
      {{"normalize", "a", "--wait-ms", "-5"},
       "daongyeol-cli normalize: option --wait-ms needs a whole number of milliseconds, not '-5'"},
      {{"normalize", "a", "--wait-ms=1.5"},
       "daongyeol-cli normalize: option --wait-ms needs a whole number of milliseconds, not "
       "'1.5'"},
  };
  for (const auto& c : cases) {
    RunResult run = cli(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    // Just the first line is compared; if there is no line feed, `find` gives npos and the whole
    // text is taken.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(HumanOutputTest, ExplainsItselfWithHelp) {
  for (const std::string command : {"scan", "normalize"}) {
    RunResult run = cli({command, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: daongyeol-cli " + command + " PATH")) << run.out;
  }
}

}  // namespace
}  // namespace daon::test
