#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/folder_swapper.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "engine/run/normalize.h"

namespace daon::engine {
namespace {

using test::exists;
using test::nfd;
using test::write_file;

// Puts a link to `elsewhere` where the folder `path` was; the folder itself is kept aside.
void swap_for_link(const std::string& path, const std::string& elsewhere) {
  ASSERT_EQ(::rename(path.c_str(), (path + ".held").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
}

void swap_back(const std::string& path) {
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::rename((path + ".held").c_str(), path.c_str()), 0);
}

struct SwapCase {
  const char* name;
  const char* entry;  // the decomposed entry, below the chosen folder and mirrored outside
  bool entry_is_folder;
  const char* swapped;  // the folder of the tree replaced by a link to its copy outside
  const char* refused;  // the folder the failure names
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class FolderSwap : public ::testing::TestWithParam<SwapCase> {};

// The tree is planned, then a folder of it is swapped for a link to a copy elsewhere before the
// renames: the copy is never touched and the entry fails, naming the folder.
TEST_P(FolderSwap, RenamesNothingThroughAFolderSwappedAfterTheScan) {
  const SwapCase& c = GetParam();
  test::TempDir tree, outside;
  for (const auto* root : {&tree, &outside}) {
    const std::string entry = *root / nfd(c.entry);
    if (c.entry_is_folder) {
      test::make_dirs(entry);
    } else {
      test::make_dirs(entry.substr(0, entry.rfind('/')));
      write_file(entry, "content");
    }
  }
  const auto outside_before = test::snapshot_tree(outside.path());

  auto targets = scan_directory(tree.path(), true);
  ASSERT_TRUE(targets) << targets.error();
  ASSERT_EQ(targets->size(), 1u);
  swap_for_link(tree / c.swapped, outside / c.swapped);

  auto results = run_targets(*targets, {0, true, false});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::failed);
  EXPECT_EQ(results[0].reason,
            "the folder " + (tree / c.refused) + " is no longer the one that was scanned");
  EXPECT_EQ(test::snapshot_tree(outside.path()), outside_before);

  // The folder that was scanned is intact under its new name; put back, it is renamed as usual.
  swap_back(tree / c.swapped);
  EXPECT_TRUE(exists(tree / nfd(c.entry)));
  results = run_targets(*targets, {0, true, false});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::success) << results[0].reason.value_or("");
  EXPECT_TRUE(exists(tree / c.entry));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FolderSwap,
    ::testing::Values(SwapCase{"FileInTheSwappedFolder", "docs/한글.txt", false, "docs", "docs"},
                      SwapCase{"FolderInTheSwappedFolder", "docs/사진", true, "docs", "docs"},
                      SwapCase{"FileBelowTheSwappedFolder", "a/b/한글.txt", false, "a", "a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program keeps swapping a folder of the tree for a link to a folder outside while whole
// runs go on; whatever the timing, nothing outside the tree ever changes.
TEST(FolderSwapRace, RunsNeverReachOutsideTheTree) {
  test::TempDir tree, outside;
  std::vector<std::string> names = {"inner/sub/다.txt"};
  for (int index = 0; index < 20; ++index)
    names.push_back("inner/가" + std::to_string(index) + ".txt");
  std::vector<std::string> decomposed;
  for (const auto& name : names) decomposed.push_back(nfd(name));
  test::write_lookalike_files(outside.path(), decomposed, "outside");
  test::write_lookalike_files(tree.path(), decomposed, "inside!");
  const auto outside_before = test::snapshot_tree(outside.path());

  for (int round = 0; round < 12; ++round) {
    Result<std::vector<RenameResult>> results;
    {
      test::FolderSwapper swapper(tree / "inner", outside / "inner");
      results = normalize_directory(tree.path(), {0, true, false});
    }
    // The scan may meet the folder while it is away.
    ASSERT_TRUE(results || results.error().find("inner") != std::string::npos) << results.error();
    ASSERT_EQ(test::snapshot_tree(outside.path()), outside_before) << "round " << round;
    for (size_t index = 0; index < names.size(); ++index) {
      if (exists(tree / names[index])) {
        ASSERT_EQ(::rename((tree / names[index]).c_str(), (tree / decomposed[index]).c_str()), 0);
      }
    }
  }
}

}  // namespace
}  // namespace daon::engine
