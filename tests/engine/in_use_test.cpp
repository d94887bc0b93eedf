/*
 * Checks that entries another process holds open, or works in, are reported as "InUse" and keep
 * their names, while entries apart from them are renamed. The tests that rename write decomposed
 * names into a temporary folder, start a `Holder` on one entry and only then run the engine. That
 * order matters: the `Holder` constructor waits until a pass over /proc sees the child process, so
 * the run cannot start too early. The last test asks `OpenObjects` directly, without a run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "engine/run/normalize.h"
#include "engine/settle/open_objects.h"
#include "holder.h"
#include "support/fs.h"

namespace daon::engine {
namespace {

using test::list_names;
using test::make_dirs;
using test::nfc;
using test::nfd;
using test::write_file;

using test::Holder;

// Joins two plain strings so that paths can be chained. Nothing is checked: an empty `name` leaves
// a trailing slash.
std::string operator/(const std::string& base, const std::string& name) {
  return base + "/" + name;
}

std::vector<RenameResult> run_once(const std::string& folder) {
  auto targets = scan_directory(folder, true);
  EXPECT_TRUE(targets.has_value());
  RunControl single_pass;
  single_pass.changing_rounds = 0;
  return run_targets(*targets, {0, true, false}, {}, single_pass);
}

// Finds the first result by its planned name, which a failed entry carries too: a held file is
// looked up under its composed name though the disk still has the decomposed one. Gives nullopt
// when nothing matches.
std::optional<RenameResult> result_for(const std::vector<RenameResult>& results,
                                       const std::string& name) {
  for (const auto& result : results) {
    if (result.final_name == name) return result;
  }
  return std::nullopt;
}

TEST(InUse, AFileAnotherProcessHoldsOpenIsLeftAloneWhileTheOthersAreRenamed) {
  test::TempDir dir;
  write_file(dir / nfd("가계부.db"), "db");
  write_file(dir / nfd("사진.jpg"), "jpg");
  // Optional so that the test can end the holding process midway with `reset()`.
  std::optional<Holder> holder(std::in_place, dir / nfd("가계부.db"), Holder::How::open);

  auto results = run_once(dir.path());
  ASSERT_EQ(results.size(), 2u);
  auto held = result_for(results, nfc("가계부.db"));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, RenameStatus::failed);
  EXPECT_EQ(held->reason, "InUse");
  // `final_name` still tells the planned name, but without a rename there is no final path.
  EXPECT_EQ(held->final_path, std::nullopt);
  EXPECT_EQ(result_for(results, nfc("사진.jpg"))->status, RenameStatus::success);
  EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{nfd("가계부.db"), nfc("사진.jpg")}));

  // Once the program has let go, the next run renames it.
  holder.reset();
  results = run_once(dir.path());
  // Only the file held before is planned now, since the other already has its composed name.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, RenameStatus::success);
}

// A folder waits while anything in its tree is held open or is a process's working folder, and
// everything inside it waits with it: a copier or a program working there reaches its entries
// by their present paths.
TEST(InUse, AFolderInUseHoldsItselfAndEverythingInsideIt) {
  struct Case {
    const char* what;
    std::string held;  // below the folder "앨범"
    Holder::How how;
  };
  const std::vector<Case> cases = {
      {"a file deep inside held open", nfd("여름") + "/" + nfd("바다.jpg"), Holder::How::open},
      {"a file of the folder itself held open", nfd("표지.jpg"), Holder::How::open},
      {"a subfolder is a process's working folder", nfd("여름"), Holder::How::working_folder},
      {"the folder itself is a process's working folder", "", Holder::How::working_folder},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string album = dir / nfd("앨범");
    write_file(album / nfd("여름") / nfd("바다.jpg"), "sea");
    write_file(album / nfd("겨울") / nfd("눈.jpg"), "snow");
    write_file(album / nfd("표지.jpg"), "cover");
    write_file(dir / nfd("따로.txt"), "apart");
    // Declared after `dir`, so destroyed before it: the process has let go by the time the folder
    // goes. A case with no path below the album holds the album itself.
    Holder holder(c.held.empty() ? album : album / c.held, c.how);

    auto results = run_once(dir.path());
    // Three folders (the album and its two subfolders) and four files. Six of them must fail,
    // among them "겨울" and its file, which no process holds.
    ASSERT_EQ(results.size(), 7u) << c.what;
    for (const auto& result : results) {
      if (result.final_name == nfc("따로.txt")) {
        EXPECT_EQ(result.status, RenameStatus::success) << c.what;
      } else {
        EXPECT_EQ(result.status, RenameStatus::failed) << c.what << ": " << result.final_name;
        EXPECT_EQ(result.reason, "InUse") << c.what << ": " << result.final_name;
      }
    }
    // Listed through the album's decomposed path, so this also needs the album itself to have kept
    // its name.
    EXPECT_EQ(list_names(album),
              (std::vector<std::string>{nfd("겨울"), nfd("여름"), nfd("표지.jpg")}))
        << c.what;
  }
}

TEST(InUse, ASingleFileHeldOpenIsInUse) {
  test::TempDir dir;
  write_file(dir / nfd("메모.txt"), "memo");
  Holder holder(dir / nfd("메모.txt"), Holder::How::open);

  auto results = normalize_path(dir / nfd("메모.txt"), {0, false, false});
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].reason, "InUse");
  EXPECT_TRUE(test::exists(dir / nfd("메모.txt")));
}

// Objects are known by device and file number: a file renamed or removed since it was opened
// still counts as what it is, and this process's own descriptors never count.
TEST(InUse, OpenObjectsKnowsObjectsByIdentityAndLeavesThisProcessOut) {
  test::TempDir dir;
  write_file(dir / "a.txt", "a");
  auto own = fs::open_file(dir / "a.txt", O_RDONLY);
  ASSERT_TRUE(own.has_value());
  auto info = fs::stat_path(dir / "a.txt", fs::Links::follow);
  ASSERT_TRUE(info.has_value());
  // `own` still has the file open here, so a pass that counted this process would find it.
  EXPECT_FALSE(OpenObjects::take().contains(*info));

  Holder holder(dir / "a.txt", Holder::How::open);
  ASSERT_TRUE(fs::rename_plain(dir / "a.txt", dir / "b.txt").has_value());
  // `info` was read under the old name; a rename keeps device and file number, so it still matches
  // what the child has open.
  EXPECT_TRUE(OpenObjects::take().contains(*info));
}

}  // namespace
}  // namespace daon::engine
