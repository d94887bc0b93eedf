#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

std::string operator/(const std::string& base, std::string_view name) {
  return base + "/" + std::string(name);
}

// What a careless script, a shell's completion or a rename-tool habit hands the command line.
class GivenPathsTest : public testing::Test {
 protected:
  RunResult cli(std::vector<std::string> args) { return run_cli(args, home.path()); }
  RunResult cli_in(const std::string& working_dir, std::vector<std::string> args) {
    CliOptions options;
    options.working_dir = working_dir;
    return run_cli(args, home.path(), options);
  }
  bool settings_saved() const { return exists(home / "data/com.daongyeol.desktop/settings.json"); }

  TempDir home;
  TempDir dir;
};

// An empty path is no name for the working folder, and a NUL byte does not end a path early:
// every front refuses both before anything is listed, renamed or saved.
TEST_F(GivenPathsTest, AnEmptyPathOrOneWithANulByteIsRefusedByEveryFront) {
  write_file(dir / nfd("가.txt"), "stays decomposed");
  const std::string empty = "the path is empty ('.' names the working folder)\n";
  const std::string nul = "the path " + dir.path() + "\\x00/sub holds a NUL byte\n";
  const std::string nul_json = Json(dir.path() + std::string("\0/sub", 5)).dump();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"scan", ""}, "daongyeol-cli: " + empty},
      {{"scan", "--json", ""}, "daongyeol-cli: " + empty},
      {{"normalize", "--wait-ms", "0", ""}, "daongyeol-cli: " + empty},
      {{"folders", "add", ""}, "daongyeol-cli: " + empty},
      {{"invoke", "scan_folder", R"({"path": ""})"}, empty},
      {{"invoke", "normalize_folder", R"({"path": "", "stabilizationWaitMs": 0})"}, empty},
      {{"invoke", "scan_folder", R"({"path": )" + nul_json + "}"}, nul},
      {{"invoke", "normalize_folder", R"({"path": )" + nul_json + R"(, "stabilizationWaitMs": 0})"},
       nul},
      // A saved folder cut at its NUL byte would have the watcher work on another folder.
      {{"invoke", "save_settings",
        R"({"settings": {"watchFolders": [{"path": )" + nul_json +
            R"(, "recursive": true, "enabled": true}], "autoWatchEnabled": true, )"
            R"("launchAtLogin": false, "stabilizationWaitMs": 3000, "defaultRecursive": true}})"},
       nul},
  };
  for (const auto& c : cases) {
    const RunResult run = cli_in(dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(run.out, "") << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
  EXPECT_TRUE(exists(dir / nfd("가.txt")));
  EXPECT_FALSE(exists(dir / nfc("가.txt")));
  EXPECT_FALSE(settings_saved());
}

// A folder stored decomposed and typed composed (or the other way round) is found, and the
// command says which path it took.
TEST_F(GivenPathsTest, APathTypedInTheOtherNormalizationFormIsUsedAndSaid) {
  make_dirs(dir / nfd("사진") / "2024" / nfc("여름"));
  write_file(dir / nfd("사진") / "2024" / nfc("여름") / nfd("바다.jpg"), "jpg");
  const std::string stored = dir / nfd("사진") / "2024" / nfc("여름");
  struct Case {
    std::string typed;
  };
  const std::vector<Case> cases = {
      {dir / nfc("사진") / "2024" / nfc("여름")},  // the first folder typed composed
      {dir / nfc("사진") / "2024" / nfd("여름")},  // and the last one decomposed
  };
  for (const auto& c : cases) {
    const RunResult run = cli({"scan", c.typed});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "planned   " + nfd("바다.jpg") + " → 바다.jpg\n");
    EXPECT_EQ(run.err, "daongyeol-cli: " + c.typed + " does not exist; using " + stored +
                           ", whose names differ only in their Unicode normalization form (NFC "
                           "or NFD)\n1 name to compose\n");
  }

  // The saved folder is the one on disk, so that the watcher finds it.
  const RunResult add = cli({"folders", "add", dir / nfc("사진")});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(cli({"folders"}).out, "enabled  recursive " + (dir / nfd("사진")) + "\n");

  // A path that exists in no form fails as before.
  const RunResult missing = cli({"scan", dir / nfc("음악")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "daongyeol-cli: failed to read " + (dir / nfc("음악")) +
                             ": No such file or directory (os error 2)\n");
}

// A file given alone is its own only target: planned against its folder's names, renamed alone.
TEST_F(GivenPathsTest, AFileGivenAloneIsItsOwnTarget) {
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / nfd("나.txt"), "b");
  write_file(dir / "사진.jpg", "composed, taken");
  write_file(dir / nfd("사진.jpg"), "decomposed");
  write_file(dir / "plain.txt", "ascii");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string a = dir / nfd("가.txt");
  const std::string photo = dir / nfd("사진.jpg");
  const std::vector<Case> cases = {
      {{"scan", a}, 0, "planned   " + a + " → 가.txt\n", "1 name to compose\n"},
      {{"scan", photo},
       0,
       "collision " + photo + " → 사진_1.jpg\n",
       "1 name to compose, 1 with a numbered name\n"},
      {{"scan", dir / "plain.txt"}, 0, "", "nothing to compose\n"},
      {{"normalize", "--wait-ms", "0", a},
       0,
       "success   " + a + " → 가.txt\n",
       "1 name renamed, 0 failed\n"},
      {{"normalize", "--wait-ms", "0", photo},
       0,
       "collision " + photo + " → 사진_1.jpg\n",
       "1 name renamed (1 to a numbered name), 0 failed\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
  // Only the files given were renamed; the taken name kept its file.
  EXPECT_TRUE(exists(dir / nfc("가.txt")));
  EXPECT_TRUE(exists(dir / nfd("나.txt")));
  EXPECT_EQ(read_file(dir / "사진.jpg"), "composed, taken");
  EXPECT_EQ(read_file(dir / "사진_1.jpg"), "decomposed");

  // A file typed in the other form is found the same way.
  const RunResult typed = cli({"scan", "--json", dir / nfc("나.txt")});
  EXPECT_EQ(typed.status, 0) << typed.err;
  const Json plan = Json::parse(typed.out);
  ASSERT_EQ(plan.size(), 1u) << typed.out;
  EXPECT_EQ(plan[0]["path"], dir / nfd("나.txt"));
  EXPECT_EQ(plan[0]["finalName"], "나.txt");
}

}  // namespace
}  // namespace daon::test
