/*
 * Checks how a folder that cannot be read affects a run. Without `-k` the first read failure ends
 * the run with status 1 and nothing is renamed; with it the folder is reported, the rest is
 * handled and the status is 3. The fixture locks one folder before each test and unlocks it
 * afterwards, and the tests compare both the plain and the JSON output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

// A tree as a NAS share holds it: one folder its user cannot read, one name to compose beside it.
class SkippedEntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    make_dirs(dir / "#recycle");
    write_file(dir / ("#recycle/" + nfd("지운.txt")), "x");
    make_dirs(dir / "photos");
    write_file(dir / ("photos/" + nfd("여름.jpg")), "jpg");
    // The lock comes last, because mode 0 would also keep the file above from being created. A
    // fatal failure here skips the test body.
    ASSERT_EQ(::chmod(locked().c_str(), 0), 0);
  }
  // Runs before `dir` is destroyed, so the folder can be listed and emptied again by then.
  void TearDown() override { ::chmod(locked().c_str(), 0755); }

  std::string locked() const { return dir / "#recycle"; }
  RunResult cli(std::vector<std::string> args) {
    CliOptions options;
    // The expected results depend on mode 0 really denying access, so every run asks for this.
    options.permissions_enforced = true;
    return run_cli(args, home.path(), options);
  }

  TempDir home;
  TempDir dir;
};

TEST_F(SkippedEntriesTest, OneUnreadableFolderFailsTheWholeRunUnlessAskedToKeepGoing) {
  const std::string denied = "Permission denied (os error 13)";
  for (const std::string command : {"scan", "normalize"}) {
    const RunResult run = cli({command, dir.path()});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "daongyeol-cli: failed to read " + locked() + ": " + denied + "\n");
  }
  // The decomposed name shows that `normalize` renamed nothing, even in the folder it could read.
  EXPECT_EQ(list_names(dir / "photos"), std::vector<std::string>{nfd("여름.jpg")});

  const RunResult scan = cli({"scan", "-k", dir.path()});
  EXPECT_EQ(scan.status, 3);
  EXPECT_EQ(scan.out, "planned   photos/" + nfd("여름.jpg") + " → 여름.jpg\n");
  EXPECT_EQ(scan.err, "daongyeol-cli: skipped unreadable folder " + locked() + ": " + denied +
                          "\n1 name to compose; skipped 1 unreadable folder\n");

  const RunResult run = cli({"normalize", "--keep-going", "--wait-ms", "0", dir.path()});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "success   photos/" + nfd("여름.jpg") + " → 여름.jpg\n");
  EXPECT_EQ(run.err, "daongyeol-cli: skipped unreadable folder " + locked() + ": " + denied +
                         "\n1 name renamed, 0 failed; skipped 1 unreadable folder\n");
  EXPECT_EQ(list_names(dir / "photos"), std::vector<std::string>{"여름.jpg"});

  // The folder that was asked for is never passed over.
  const RunResult root = cli({"scan", "-k", locked()});
  EXPECT_EQ(root.status, 1);
  EXPECT_EQ(root.err, "daongyeol-cli: failed to read " + locked() + ": " + denied + "\n");
}

TEST_F(SkippedEntriesTest, JsonListsTheUnreadableFolderAsAFailedDirectory) {
  // The entry has no final path, but its final name repeats the original one.
  const Json expected = {
      {"status", "failed"},         {"kind", "directory"},
      {"originalPath", locked()},   {"finalPath", nullptr},
      {"originalName", "#recycle"}, {"finalName", "#recycle"},
      {"collision", false},         {"reason", "Permission denied (os error 13)"}};
  const RunResult scan = cli({"scan", "--json", "-k", dir.path()});
  EXPECT_EQ(scan.status, 3);
  const Json plan = Json::parse(scan.out);
  ASSERT_EQ(plan.size(), 2u) << scan.out;
  EXPECT_EQ(plan[0]["finalName"], "여름.jpg");
  // The unreadable folder follows the planned names, so it is the second of two entries.
  EXPECT_EQ(plan[1], expected);

  const RunResult run = cli({"normalize", "--json", "-k", "--wait-ms=0", dir.path()});
  EXPECT_EQ(run.status, 3) << run.err;
  const Json records = Json::parse(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  EXPECT_EQ(records[0]["status"], "success");
  EXPECT_EQ(records[1], expected);
  // With `--json` the warning stays on standard error, but the summary line of the plain form is
  // gone.
  EXPECT_EQ(run.err, "daongyeol-cli: skipped unreadable folder " + locked() +
                         ": Permission denied (os error 13)\n");
}

}  // namespace
}  // namespace daon::test
