/*
 * Exercises renaming on real files in a temporary folder, in three ways: applying one planned
 * target, running over a whole folder, and handing in a single path. Scanning and applying are
 * separate calls, so a test can change the folder in between and reproduce names taken late, files
 * deleted or links added after the plan was made. Checks look at both the reported result and what
 * is on disk, since a result alone would not show a file that was overwritten.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/apply/recheck.h"
#include "engine/plan/scan.h"
#include "engine/run/normalize.h"
#include "test_support.h"

namespace daon::engine {
namespace {

using test::list_names;
using test::make_dirs;
using test::nfd;
using test::read_file;
using test::write_file;

class RenameTest : public testing::Test {
 protected:
  // The one target that scanning the folder plans.
  ScanTarget only_target() {
    // ASSERT macros cannot be used in a function that returns a value, so a wrong count is
    // recorded with EXPECT and an empty target is returned if there is none.
    auto targets = scan_directory(dir.path(), false);
    EXPECT_TRUE(targets.has_value());
    EXPECT_EQ(targets.value_or(std::vector<ScanTarget>{}).size(), 1u);
    return targets && !targets->empty() ? targets->front() : ScanTarget{};
  }

  // The second option makes the run go into subfolders and the third makes it a dry run.
  std::vector<RenameResult> normalize(NormalizeOptions options = {0, true, false}) {
    auto results = normalize_directory(dir.path(), options);
    EXPECT_TRUE(results.has_value()) << results.error();
    return results.value_or(std::vector<RenameResult>{});
  }

  test::TempDir dir;
};

TEST_F(RenameTest, RenamesADecomposedFileToItsComposedName) {
  write_file(dir / nfd("한글.txt"), "body");
  RenameResult result = apply_rename_target(only_target(), 0);
  // Compares the entire result, so a field filled in by mistake, such as a reason on success,
  // fails here too.
  EXPECT_EQ(result,
            (RenameResult{RenameStatus::success, EntryKind::file, dir / nfd("한글.txt"),
                          dir / "한글.txt", nfd("한글.txt"), "한글.txt", false, std::nullopt}));
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"한글.txt"});
  EXPECT_EQ(read_file(dir / "한글.txt"), "body");
}

TEST_F(RenameTest, NumbersTheNameWhenAnotherFileHoldsIt) {
  write_file(dir / "한글.txt", "other");
  write_file(dir / nfd("한글.txt"), "mine");
  // The composed name is already held when the folder is scanned, so the number comes from the
  // plan itself, not from a later check.
  auto results = normalize();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::collision);
  EXPECT_EQ(results[0].final_name, "한글_1.txt");
  EXPECT_EQ(results[0].final_path, dir / "한글_1.txt");
  EXPECT_TRUE(results[0].collision);
  EXPECT_EQ(read_file(dir / "한글.txt"), "other");
  EXPECT_EQ(read_file(dir / "한글_1.txt"), "mine");
}

// The planned name is kept while nothing is at it; only when it is taken is the name planned
// afresh, and then a plain name that became free is taken again.
TEST_F(RenameTest, KeepsAFreePlannedVariantAndReplansATakenOne) {
  write_file(dir / "한글.txt", "other");
  write_file(dir / nfd("한글.txt"), "mine");
  ScanTarget target = only_target();
  ASSERT_EQ(target.final_name, "한글_1.txt");
  // The holder moves from the plain name to the planned "_1", so the plan is now blocked while the
  // plain name is free.
  ASSERT_EQ(::rename((dir / "한글.txt").c_str(), (dir / "한글_1.txt").c_str()), 0);

  RenameResult result = apply_rename_target(target, 0);
  // The status stays a collision although the final name has no number: it tells that the planned
  // name could not be used.
  EXPECT_EQ(result.status, RenameStatus::collision);
  EXPECT_EQ(result.final_name, "한글.txt");
  EXPECT_TRUE(result.collision);
  EXPECT_EQ(read_file(dir / "한글.txt"), "mine");
  EXPECT_EQ(read_file(dir / "한글_1.txt"), "other");

  write_file(dir / "문서.txt", "other");
  write_file(dir / nfd("문서.txt"), "mine");
  auto targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 1u);
  // The reverse case: the plain name becomes free but the planned "문서_1.txt" is free as well, so
  // the plan stands and the number is kept.
  ASSERT_EQ(::unlink((dir / "문서.txt").c_str()), 0);
  result = apply_rename_target(targets[0], 0);
  EXPECT_EQ(result.status, RenameStatus::collision);
  EXPECT_EQ(result.final_name, "문서_1.txt");
}

TEST_F(RenameTest, MovesToTheFirstFreeVariantWhenThePlannedNameWasTaken) {
  write_file(dir / nfd("한글.txt"), "mine");
  ScanTarget target = only_target();
  ASSERT_EQ(target.final_name, "한글.txt");
  // Both names appear after the scan. The plan said "한글.txt", so applying it has to pass over that
  // name and "_1" to reach "_2".
  write_file(dir / "한글.txt", "late");
  write_file(dir / "한글_1.txt", "later");

  RenameResult result = apply_rename_target(target, 0);
  EXPECT_EQ(result.status, RenameStatus::collision);
  EXPECT_EQ(result.final_name, "한글_2.txt");
  EXPECT_TRUE(result.collision);
  EXPECT_EQ(read_file(dir / "한글.txt"), "late");
  EXPECT_EQ(read_file(dir / "한글_1.txt"), "later");
  EXPECT_EQ(read_file(dir / "한글_2.txt"), "mine");
}

TEST_F(RenameTest, ReportsAFileDeletedBeforeItsTurnAsMissing) {
  write_file(dir / nfd("한글.txt"), "x");
  ScanTarget target = only_target();
  ASSERT_EQ(::unlink(target.path.c_str()), 0);
  RenameResult result = apply_rename_target(target, 0);
  // A failed result still carries the name that was planned, but no final path, as nothing is
  // there.
  EXPECT_EQ(result, (RenameResult{RenameStatus::failed, EntryKind::file, target.path, std::nullopt,
                                  nfd("한글.txt"), "한글.txt", false, "Missing"}));
}

TEST_F(RenameTest, ReportsAGrowingFileAsChanging) {
  write_file(dir / nfd("받는중.bin"), "");
  ScanTarget target = only_target();
  // Declared after the target, so it is destroyed before the path that its action reads. The file
  // has to be seen changing even though the wait passed below is 0.
  test::Repeating writer([&] { test::append_file(target.path, "more"); });
  RenameResult result = apply_rename_target(target, 0);
  EXPECT_EQ(result.status, RenameStatus::failed);
  EXPECT_EQ(result.reason, "Changing");
  EXPECT_EQ(result.final_path, std::nullopt);
  EXPECT_EQ(result.final_name, "받는중.bin");
}

TEST_F(RenameTest, RenamesAFolderWithoutWaiting) {
  make_dirs(dir / nfd("폴더"));
  const auto started = std::chrono::steady_clock::now();
  // The large wait must have no effect on a folder. The 60-second bound is loose enough for a slow
  // machine.
  RenameResult result = apply_rename_target(only_target(), 600'000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(result.status, RenameStatus::success);
  EXPECT_EQ(result.kind, EntryKind::directory);
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"폴더"});
}

TEST_F(RenameTest, ReportsARefusedRenameAndGoesOn) {
  make_dirs(dir / "locked");
  make_dirs(dir / "open");
  write_file(dir / ("locked/" + nfd("가.txt")), "x");
  write_file(dir / ("open/" + nfd("나.txt")), "y");
  // Mode 0555 still lets the folder be listed and searched, so the scan plans its file, but
  // changing an entry needs write permission and the rename is refused.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  // Mode bits do not hold back root, so the refusal expected below depends on permissions being
  // enforced for this process.
  test::PermissionsEnforced enforced;

  auto results = normalize();
  ASSERT_EQ(results.size(), 2u);
  // Matched by original name, because the order of two sibling folders in the results is not part
  // of the check.
  for (const auto& result : results) {
    if (result.original_name == nfd("가.txt")) {
      EXPECT_EQ(result.status, RenameStatus::failed);
      EXPECT_EQ(result.reason, "Permission denied (os error 13)");
      EXPECT_EQ(result.final_path, std::nullopt);
    } else {
      EXPECT_EQ(result.status, RenameStatus::success);
    }
  }
  EXPECT_EQ(list_names(dir / "open"), std::vector<std::string>{"나.txt"});
}

TEST_F(RenameTest, DryRunReportsThePlanAndTouchesNothing) {
  make_dirs(dir / nfd("폴더"));
  write_file(dir / (nfd("폴더") + "/" + nfd("파일.txt")), "x");
  write_file(dir / "파일.txt", "y");
  write_file(dir / nfd("파일.txt"), "z");
  const auto before = list_names(dir.path());

  auto results = normalize({0, true, true});
  ASSERT_EQ(results.size(), 3u);
  for (const auto& result : results) {
    EXPECT_EQ(result.status, RenameStatus::dry_run);
    EXPECT_EQ(result.reason, std::nullopt);
  }
  // Gathered in a set so that the order of the three plans does not matter.
  const std::set<std::optional<std::string>> planned = {
      results[0].final_path, results[1].final_path, results[2].final_path};
  // The nested file's planned path still goes through the decomposed folder name, because contents
  // are renamed before their folder.
  EXPECT_EQ(planned, (std::set<std::optional<std::string>>{dir / (nfd("폴더") + "/파일.txt"),
                                                           dir / "파일_1.txt", dir / "폴더"}));
  EXPECT_EQ(list_names(dir.path()), before);
  EXPECT_EQ(list_names(dir / nfd("폴더")), std::vector<std::string>{nfd("파일.txt")});
}

TEST_F(RenameTest, RenamesContentsBeforeTheirFolderAndKeepsOldPathsInResults) {
  const std::string folder = dir / nfd("폴더");
  make_dirs(folder);
  write_file(folder + "/" + nfd("파일.txt"), "x");
  auto results = normalize();
  ASSERT_EQ(results.size(), 2u);
  // The file comes first: had the folder been renamed before it, the file's scanned path would no
  // longer exist.
  EXPECT_EQ(results[0].original_path, folder + "/" + nfd("파일.txt"));
  // Reported paths are those valid at the moment of each rename. The file's final path names the
  // old folder, though after the run it is found under "폴더".
  EXPECT_EQ(results[0].final_path, folder + "/파일.txt");
  EXPECT_EQ(results[1].final_path, dir / "폴더");
  EXPECT_EQ(read_file(dir / "폴더/파일.txt"), "x");
}

TEST_F(RenameTest, FailsCleanlyWhenTheComposedNameIsTooLong) {
  // U+0958 is excluded from composition: its NFC form is two code points, twice the bytes.
  std::string name;
  // Each character takes 3 bytes, so 85 of them make 255, the usual Linux limit for one name. The
  // NFC form needs 510, which the system refuses, and the file must keep its old name.
  for (int i = 0; i < 85; ++i) name += "\u0958";
  ASSERT_EQ(name.size(), 255u);
  write_file(dir / name, "x");
  auto results = normalize();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::failed);
  EXPECT_EQ(results[0].reason, "File name too long (os error 36)");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{name});
}

// A decomposed name can be a second hard link of the file that holds the composed name. The
// plain rename between two links of one file succeeds and changes nothing; the old link is
// dropped instead, so the file keeps only its composed name and nothing is lost.
TEST_F(RenameTest, MergesADecomposedHardLinkIntoItsComposedTwin) {
  write_file(dir / nfd("사진.jpg"), "photo");
  ScanTarget target = only_target();
  ASSERT_EQ(target.final_name, "사진.jpg");
  // The twin is linked after the scan, so the plan knows nothing of it and the name turns out to
  // be held when the target is applied.
  ASSERT_EQ(::link(target.path.c_str(), (dir / "사진.jpg").c_str()), 0);

  // The plain name is kept although something is there, since the holder is the same file; a
  // different file would have led to a numbered name.
  EXPECT_EQ(refresh_collision_target(target), "사진.jpg");
  RenameResult result = apply_rename_target(target, 0);
  EXPECT_EQ(result.status, RenameStatus::success);
  EXPECT_EQ(result.final_path, dir / "사진.jpg");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"사진.jpg"});
  EXPECT_EQ(read_file(dir / "사진.jpg"), "photo");

  // Planned afresh, the twin is simply another name in the folder.
  write_file(dir / nfd("문서.txt"), "doc");
  // Here the twin exists before the scan. The planner compares names and not files, so the link
  // gets a number instead of being merged.
  ASSERT_EQ(::link((dir / nfd("문서.txt")).c_str(), (dir / "문서.txt").c_str()), 0);
  auto results = normalize();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].final_name, "문서_1.txt");
  EXPECT_EQ(read_file(dir / "문서_1.txt"), "doc");
  // Names given by one run are composed, so a second run finds nothing to do.
  EXPECT_TRUE(normalize().empty());
}

TEST_F(RenameTest, NeverReplacesALinkThatPointsAtTheFileItself) {
  write_file(dir / nfd("한글.txt"), "mine");
  ScanTarget target = only_target();
  // Following this link leads back to the file, so it can look like the same object. Treating it
  // as a hard link and dropping the old name would delete the only real file and leave the link
  // dangling.
  ASSERT_EQ(::symlink(target.path.c_str(), (dir / "한글.txt").c_str()), 0);
  RenameResult result = apply_rename_target(target, 0);
  EXPECT_EQ(result.status, RenameStatus::failed);
  EXPECT_EQ(result.reason, "File exists (os error 17)");
  // Sorted byte-wise: the decomposed name comes first.
  EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{nfd("한글.txt"), "한글.txt"}));
}

// In a folder that may be searched but not listed, a free plain name needs no listing; a taken
// one cannot be re-planned, and the exclusive rename refuses to replace the holder.
TEST_F(RenameTest, ListsTheFolderOnlyWhenTheNameIsHeldByAnotherEntry) {
  write_file(dir / nfd("가.txt"), "1");
  write_file(dir / nfd("나.txt"), "2");
  auto targets = scan_directory(dir.path(), false).value();
  ASSERT_EQ(targets.size(), 2u);
  // Made after the scan, so the plan still holds the plain name, which is now taken.
  write_file(dir / "나.txt", "holder");
  // Mode 0300 allows searching and changing entries but not listing them, which is why the scan
  // has to come first.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0300), 0);
  test::PermissionsEnforced enforced;

  std::map<std::string, RenameResult> by_name;
  for (const auto& target : targets)
    by_name[target.normalized_name] = apply_rename_target(target, 0);
  EXPECT_EQ(by_name["가.txt"].status, RenameStatus::success);
  EXPECT_EQ(by_name["나.txt"].status, RenameStatus::failed);
  EXPECT_EQ(by_name["나.txt"].reason, "File exists (os error 17)");
  // Reading by a known path still works, as that needs search permission on the folder but not
  // read permission.
  EXPECT_EQ(read_file(dir / "나.txt"), "holder");
  EXPECT_EQ(read_file(dir / nfd("나.txt")), "2");
}

class NormalizePathTest : public RenameTest {
 protected:
  // Returns the error instead of checking it, so that tests can also expect the call to fail.
  Result<std::vector<RenameResult>> run(const std::string& path, bool dry_run = false) {
    return normalize_path(path, {0, true, dry_run});
  }
};

TEST_F(NormalizePathTest, RenamesOneDecomposedFile) {
  write_file(dir / "사진.jpg", "other");
  write_file(dir / nfd("사진.jpg"), "mine");
  // Only one path is given, yet its neighbours count: "사진.jpg" beside it is taken, which leads to
  // the number.
  auto results = run(dir / nfd("사진.jpg"));
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].status, RenameStatus::collision);
  EXPECT_EQ((*results)[0].final_name, "사진_1.jpg");
  EXPECT_EQ(read_file(dir / "사진_1.jpg"), "mine");
}

TEST_F(NormalizePathTest, LeavesComposedIgnoredLinkedAndSpecialEntriesAlone) {
  write_file(dir / "한글.txt", "x");
  write_file(dir / nfd("받는중.part"), "x");
  write_file(dir / "target.txt", "x");
  // The link and the pipe below have decomposed names, so it is their kind and not their spelling
  // that keeps them from being renamed.
  ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / nfd("링크.txt")).c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / nfd("파이프")).c_str(), 0600), 0);
  for (const std::string& name :
       {std::string("한글.txt"), nfd("받는중.part"), nfd("링크.txt"), nfd("파이프")}) {
    auto results = run(dir / name);
    // Nothing to rename is a success with an empty list, not an error.
    ASSERT_TRUE(results.has_value()) << results.error();
    EXPECT_TRUE(results->empty()) << name;
  }
  EXPECT_EQ(list_names(dir.path()).size(), 5u);
}

TEST_F(NormalizePathTest, FailsOnAPathThatDoesNotExist) {
  // A path missing from the start fails the whole call, unlike a file that vanishes after the
  // scan, which gives a failed result. The invalid byte shows as U+FFFD in the message.
  auto results = run(dir / "없음\xFF.txt");
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error(), "failed to inspect " + (dir / "없음\uFFFD.txt") +
                                 ": No such file or directory (os error 2)");
}

TEST_F(NormalizePathTest, ProcessesAFoldersContentsButNotItsName) {
  const std::string folder = dir / nfd("폴더");
  make_dirs(folder + "/" + nfd("속"));
  write_file(folder + "/" + nfd("속") + "/" + nfd("파일.txt"), "x");
  // Without going into subfolders just "속" is renamed. That leaves the file inside it for the deep
  // run below, which therefore has exactly one result as well.
  auto shallow = normalize_path(folder, {0, false, false});
  ASSERT_TRUE(shallow.has_value()) << shallow.error();
  ASSERT_EQ(shallow->size(), 1u);
  EXPECT_EQ((*shallow)[0].final_path, folder + "/속");

  auto deep = run(folder);
  ASSERT_TRUE(deep.has_value()) << deep.error();
  ASSERT_EQ(deep->size(), 1u);
  EXPECT_EQ((*deep)[0].final_path, folder + "/속/파일.txt");
  // The folder that was handed in keeps its decomposed name after both runs.
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("폴더")});
}

TEST_F(NormalizePathTest, DryRunReportsThePlanOnly) {
  write_file(dir / nfd("한글.txt"), "x");
  auto results = run(dir / nfd("한글.txt"), true);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].status, RenameStatus::dry_run);
  EXPECT_EQ((*results)[0].final_path, dir / "한글.txt");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("한글.txt")});
}

TEST_F(NormalizePathTest, AcceptsABareNameInTheCurrentFolder) {
  write_file(dir / nfd("한글.txt"), "x");
  const std::string previous = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is put back right after the run, before
  // any check on the results can return early and leave later tests in a folder that is about to
  // be removed.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto results = run(nfd("한글.txt"));
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  // A path without a folder part gives a final path without one: no "./" is put in front.
  EXPECT_EQ((*results)[0].final_path, "한글.txt");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"한글.txt"});
}

}  // namespace
}  // namespace daon::engine
