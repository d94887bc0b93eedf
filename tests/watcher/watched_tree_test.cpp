/*
 * Checks on real temporary folders that neither opening a folder by its path nor renaming below it
 * leaves a watched folder through a symbolic link. One test holds the results of
 * open_in_watched_tree against a table of paths. The other runs rename batches and sweeps on the
 * test's own thread while a second thread keeps exchanging a folder for a link, then compares the
 * outside folder with its earlier snapshot.
 */
#include "watcher/watched_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "common/unicode_forms.h"
#include "test_support.h"
#include "watcher/rename_work.h"

namespace daon::watcher {
namespace {

using test::nfc;
using test::nfd;

TEST(WatchedTree, OpensFoldersBelowAWatchedFolderButNeverThroughALink) {
  test::TempDir dir;
  test::make_dirs(dir / "watched/real/deeper");
  test::make_dirs(dir / "outside");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "watched/link").c_str()), 0);
  test::write_file(dir / "watched/file", "");
  const std::vector<state::WatchFolder> folders{{dir / "watched", true, true}};
  struct Case {
    std::string folder;
    std::optional<std::string> error;
  };
  // The link itself, a path that goes on past it and a plain file share this text, since each
  // fails with ENOTDIR, 20 on Linux.
  const std::string link_text =
      "a folder on the way is a symbolic link or no folder: Not a directory (os error 20)";
  const Case cases[] = {
      {dir / "watched", std::nullopt},
      {dir / "watched/real/deeper", std::nullopt},
      {dir / "watched/link", link_text},
      {dir / "watched/link/more", link_text},
      {dir / "watched/file", link_text},
      {dir / "watched/gone", "Missing"},
      {dir / "outside", "not inside a watched folder"},
  };
  for (const auto& c : cases) {
    auto opened = open_in_watched_tree(folders, c.folder);
    if (c.error) {
      ASSERT_FALSE(opened) << c.folder;
      EXPECT_EQ(opened.error(), *c.error) << c.folder;
    } else {
      EXPECT_TRUE(opened) << c.folder << ": " << opened.error();
    }
  }
}

// A folder of the watched tree is swapped for a link to a folder outside, again and again, while
// the watcher's batches run over it: nothing outside is ever renamed.
TEST(WatchedTree, AFolderSwappedForALinkNeverLeadsARenameOutside) {
  test::TempDir dir;
  const std::string watched = dir / "watched";
  const std::string outside = dir / "outside";
  test::make_dirs(watched);
  test::make_dirs(outside);
  // The names are decomposed, so a rename that strayed out here would compose one and change the
  // snapshot.
  for (int i = 0; i < 20; ++i) {
    test::write_file(outside / nfd("바깥 " + std::to_string(i)), "keep");
  }
  const auto before = test::snapshot_tree(outside);
  const std::vector<state::WatchFolder> folders{{watched, true, true}};

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const std::string sub = watched / "sub";
    const std::string aside = watched / "aside";
    int round = 0;
    while (!done) {
      // remove_all takes away a link without following it, so clearing last round's `sub` leaves
      // the files in `outside` alone.
      std::filesystem::remove_all(sub);
      std::filesystem::remove_all(aside);
      test::make_dirs(sub);
      test::write_file(sub / nfd("안 " + std::to_string(round++)), "in");
      ::rename(sub.c_str(), aside.c_str());
      ::symlink(outside.c_str(), sub.c_str());
      std::this_thread::yield();
    }
  });
  EngineRenameWork work;
  for (int i = 0; i < 12; ++i) {
    // While `sub` is the link, these twenty paths lead to the very files made in `outside`, 0 to
    // 19.
    std::vector<std::string> paths{watched / "sub", watched / "aside"};
    for (int j = 0; j < 20; ++j)
      paths.push_back(watched / "sub" / nfd("바깥 " + std::to_string(j)));
    work.normalize_paths(paths, folders, 0, nullptr);
    auto swept = work.sweep_folder(folders[0], 0, {}, nullptr);
    (void)swept;
  }
  // The swapper loops until it sees this, so it must be set before the join, which would otherwise
  // never return.
  done = true;
  swapper.join();
  EXPECT_EQ(test::snapshot_tree(outside), before);
}

}  // namespace
}  // namespace daon::watcher
