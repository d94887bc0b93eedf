/*
 * Checks that names the program does not rename are still accounted for, and that the renames it
 * makes are logged under absolute, readable paths. The tests fill `dir` with awkward names, run
 * `scan` or `normalize` on it, and compare the printed lines, the summary on standard error and
 * the names left on disk. The log tests then read the activity log that the run left under `home`.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

class NothingLostTest : public testing::Test {
 protected:
  // An empty `working_dir` leaves the option empty; only the relative path test sets it.
  RunResult cli(std::vector<std::string> args, std::string working_dir = {}) {
    CliOptions options;
    options.working_dir = std::move(working_dir);
    return run_cli(args, home.path(), options);
  }
  // Reads the log afresh at each call, one JSON value per line, so it has to be called after the
  // run it checks. A missing log makes `read_file` throw.
  std::vector<Json> log_entries() const {
    std::vector<Json> entries;
    const std::string text = read_file(home / "data/com.daongyeol.desktop/activity.jsonl");
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      entries.push_back(Json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return entries;
  }

  TempDir home;
  TempDir dir;
};

TEST_F(NothingLostTest, NamesThatAreNotUtf8AreCountedAndListedWhenVerbose) {
  // Byte e9 opens a three-byte sequence in UTF-8, but a full stop follows it, so the name is not
  // valid.
  write_file(dir / "caf\xe9.txt", "latin-1");
  // Byte ff never occurs in UTF-8. The rest is a terminal's clear-screen sequence, which the
  // verbose listing below must print as `\x1b[2J` and not send raw.
  write_file(dir / "\xff\x1b[2J", "junk");
  write_file(dir / nfd("가.txt"), "a");

  const RunResult scan = cli({"scan", dir.path()});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, "planned   " + nfd("가.txt") + " → 가.txt\n");
  EXPECT_EQ(scan.err, "1 name to compose; skipped 2 names not UTF-8\n");

  const RunResult verbose = cli({"normalize", "-v", "--wait-ms", "0", dir.path()});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("skipped   caf\\xe9.txt: name is not UTF-8\n"), std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("skipped   \\xff\\x1b[2J: name is not UTF-8\n"), std::string::npos)
      << verbose.out;
  EXPECT_EQ(verbose.err, "1 name renamed, 0 failed; skipped 2 names not UTF-8\n");
}

// Decomposed names left alone by rule are counted, and listed when verbose; a working tree is
// told once on standard error and counted, and nothing in it is renamed.
TEST_F(NothingLostTest, NamesLeftAloneAndWorkingTreesAreCountedAndTold) {
  write_file(dir / nfd("~$문서.docx"), "owner");
  write_file(dir / nfd("받는중.part"), "partial");
  write_file(dir / nfd("가.txt"), "a");
  make_dirs(dir / "repo/.git");
  write_file(dir / ("repo/" + nfd("추적.txt")), "tracked");

  const RunResult scan = cli({"scan", dir.path()});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, "planned   " + nfd("가.txt") + " → 가.txt\n");
  // The tracked file has a decomposed name too, yet the count stays at 2: names inside the working
  // tree are covered by the tree's own count.
  EXPECT_EQ(scan.err, "daongyeol-cli: skipped " + (dir / "repo") +
                          ": a git working tree\n1 name to compose; skipped 1 working tree; 2 "
                          "names left alone: temporary or hidden\n");

  const RunResult verbose = cli({"normalize", "-v", "--wait-ms", "0", dir.path()});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.out.find("skipped   " + nfd("받는중.part") + ": left alone: temporary or hidden\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("skipped   " + nfd("~$문서.docx") + ": left alone: temporary or hidden\n"),
            std::string::npos)
      << verbose.out;
  // Names are sorted by byte, which puts `.git` first; the tracked name is still decomposed.
  EXPECT_EQ(list_names(dir / "repo"), (std::vector<std::string>{".git", nfd("추적.txt")}));
}

TEST_F(NothingLostTest, ARenameInAFolderWhosePathIsNotUtf8IsLoggedInDisplayForm) {
  const std::string folder = dir / "backup\xff";
  make_dirs(folder);
  write_file(folder + "/" + nfd("가.txt"), "a");
  const RunResult run = cli({"normalize", "--wait-ms", "0", folder});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "1 name renamed, 0 failed\n");
  EXPECT_EQ(list_names(folder), std::vector<std::string>{"가.txt"});
  const auto entries = log_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The folder on disk keeps its ff byte, as the listing above shows, but the log has U+FFFD in
  // its place.
  EXPECT_EQ(entries[0]["originalPath"], dir / ("backup\uFFFD/" + nfd("가.txt")));
  EXPECT_EQ(entries[0]["finalPath"], dir / "backup\uFFFD/가.txt");
}

TEST_F(NothingLostTest, RelativePathsAreMadeAbsoluteBeforeAnythingIsLogged) {
  make_dirs(dir / "big2");
  write_file(dir / ("big2/" + nfd("폴더7번")), "x");
  // The leading `./` and the trailing slash must both be gone from the logged paths, which start
  // at the working directory given here.
  const RunResult run = cli({"normalize", "--wait-ms", "0", "./big2/"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "success   " + nfd("폴더7번") + " → 폴더7번\n");
  const auto entries = log_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["originalPath"], dir / ("big2/" + nfd("폴더7번")));
  EXPECT_EQ(entries[0]["finalPath"], dir / "big2/폴더7번");
}

}  // namespace
}  // namespace daon::test
