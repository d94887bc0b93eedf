/*
 * Runs the file system wrappers against real entries in a temporary folder and looks at the disk
 * afterwards as well as at what they returned. Each test makes its own TempDir, so none depends on
 * what another left behind. Results are tested as a bool first, with ASSERT where later lines use
 * the value or the error. Expected failures are compared by errno or by the exact text, which
 * carries the system's message and number.
 */
#include "support/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bindfs_mount.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"

namespace daon::fs {
namespace {

using test::exists;
using test::list_names;
using test::make_dirs;
using test::read_file;
using test::TempDir;
using test::write_file;

// A tree removed with a link to a folder outside it: the link goes, what it points at stays.
TEST(RemoveTree, RemovesEverythingInsideAndNeverFollowsALink) {
  TempDir dir;
  write_file(dir / "keep/precious.txt", "mine");
  write_file(dir / "tree/a/b/file.txt", "x");
  // One link leads to a folder from deep in the tree, the other to a file from its top. Following
  // either one while deleting would reach into keep, so keep has to lie outside the removed tree.
  ASSERT_EQ(::symlink((dir / "keep").c_str(), (dir / "tree/a/outside").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "keep/precious.txt").c_str(), (dir / "tree/linked.txt").c_str()), 0);

  ASSERT_TRUE(remove_tree(dir / "tree"));
  EXPECT_FALSE(exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "keep/precious.txt"), "mine");

  // A single file, and a path that is already gone, are no error either.
  write_file(dir / "single.txt", "x");
  EXPECT_TRUE(remove_tree(dir / "single.txt"));
  EXPECT_TRUE(remove_tree(dir / "missing"));
  // The listing shows that single.txt is gone too, and that the call for a missing path left
  // nothing behind.
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"keep"});
}

// On a file system that does not know the no-replace flag (a FUSE mount), files and folders are
// still renamed without ever replacing what is at the destination, be it a file or a folder.
TEST(RenameNoReplace, NeverReplacesOnAFileSystemWithoutTheFlag) {
  TempDir dir;
  make_dirs(dir / "behind");
  make_dirs(dir / "mount");
  test::BindfsMount bindfs(dir / "behind", dir / "mount");
  if (!bindfs.mounted()) GTEST_SKIP() << "no FUSE mount: " << bindfs.why_not();
  const std::string at = dir / "mount";
  write_file(at + "/folder/inside.txt", "in");
  write_file(at + "/file.txt", "file");
  make_dirs(at + "/empty");
  write_file(at + "/taken.txt", "taken");

  // All four pairs must fail with the same EEXIST. A plain rename() would replace an empty folder
  // with a folder and a file with a file, and would report ENOTDIR or EISDIR for the mixed pairs.
  // That is why the folder used as a destination is empty.
  for (const char* taken : {"empty", "taken.txt"}) {
    for (const char* source : {"folder", "file.txt"}) {
      auto renamed = rename_no_replace(at + "/" + source, at + "/" + taken);
      ASSERT_FALSE(renamed) << source << " over " << taken;
      EXPECT_EQ(renamed.error().code, EEXIST) << source << " over " << taken;
    }
  }
  // The folder must still be empty: a source moved inside it would be as wrong as one put in its
  // place.
  EXPECT_EQ(list_names(at + "/empty"), std::vector<std::string>{});
  EXPECT_EQ(read_file(at + "/taken.txt"), "taken");

  // Both sources are still there after the refused attempts, so these renames also show that a
  // failure leaves the source where it was.
  ASSERT_TRUE(rename_no_replace(at + "/folder", at + "/renamed folder"));
  ASSERT_TRUE(rename_no_replace(at + "/file.txt", at + "/renamed.txt"));
  EXPECT_EQ(list_names(at), (std::vector<std::string>{"empty", "renamed folder", "renamed.txt",
                                                      "taken.txt"}));
  EXPECT_EQ(read_file(at + "/renamed folder/inside.txt"), "in");
  EXPECT_EQ(read_file(at + "/renamed.txt"), "file");
}

TEST(UniqueDirectory, IsNewPrivateAndNamedAfterThePrefix) {
  TempDir dir;
  auto first = create_unique_directory(dir / ".app.update-");
  auto second = create_unique_directory(dir / ".app.update-");
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_NE(*first, *second);
  for (const auto& path : {*first, *second}) {
    // The name is the prefix plus six characters, and the prefix may itself contain a path.
    ASSERT_EQ(path.size(), (dir / ".app.update-").size() + 6) << path;
    EXPECT_TRUE(path.starts_with(dir / ".app.update-")) << path;
    auto info = stat_path(path, Links::no_follow);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, FileType::directory);
    EXPECT_EQ(info->mode, 0700u);
    EXPECT_EQ(info->owner, effective_user());
  }

  // The parent must exist already; it is not created on the way.
  auto orphan = create_unique_directory(dir / "missing/.app.update-");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().text(), "No such file or directory (os error 2)");
}

TEST(RealPath, ResolvesLinksAndDotsOfAnExistingEntryOnly) {
  TempDir dir;
  make_dirs(dir / "real/inner");
  ASSERT_EQ(::symlink("real", (dir / "via").c_str()), 0);
  ASSERT_EQ(::symlink("via/inner", (dir / "chain").c_str()), 0);
  // Links are resolved before the dots: chain leads to real/inner, ".." goes up to real, and
  // "inner/." comes back to real/inner. Shortening the text first would give inner directly under
  // dir, which does not exist.
  EXPECT_EQ(real_path(dir / "chain/../inner/.").value(), dir / "real/inner");
  EXPECT_EQ(real_path(dir / "via").value(), dir / "real");

  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  // The three fail at different places: no entry at all, a link whose target is absent, and a
  // missing folder midway behind a working link.
  for (const char* name : {"missing", "dangling", "via/missing/deeper"}) {
    auto resolved = real_path(dir / name);
    ASSERT_FALSE(resolved) << name;
    EXPECT_TRUE(resolved.error().not_found()) << name;
    EXPECT_EQ(resolved.error().text(), "No such file or directory (os error 2)") << name;
  }
}

TEST(Modes, AreSetByPathOrDescriptorAndReadBackFollowingLinksOrNot) {
  TempDir dir;
  write_file(dir / "file", "x");
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);

  ASSERT_TRUE(set_mode(dir / "link", 0640));  // through the link, onto the file
  EXPECT_EQ(stat_path(dir / "file", Links::no_follow)->mode, 0640u);
  EXPECT_EQ(stat_path(dir / "link", Links::follow)->mode, 0640u);
  EXPECT_EQ(stat_path(dir / "link", Links::no_follow)->type, FileType::symlink);

  auto fd = open_file(dir / "file", O_RDONLY);
  ASSERT_TRUE(fd);
  // 0604 differs from the 0640 set above, so an old value cannot pass for the new one. A read-only
  // descriptor is enough, as changing the mode depends on owning the file.
  ASSERT_TRUE(set_mode_fd(fd->get(), 0604));
  EXPECT_EQ(stat_fd(fd->get())->mode, 0604u);

  EXPECT_EQ(set_mode(dir / "missing", 0600).error().text(),
            "No such file or directory (os error 2)");
}

TEST(Access, TellsWhyAnEntryCannotBeUsed) {
  TempDir dir;
  write_file(dir / "plain", "x");
  // The mode is set explicitly so that the check for X_OK below does not depend on the umask.
  ASSERT_EQ(::chmod((dir / "plain").c_str(), 0644), 0);
  EXPECT_TRUE(check_access(dir / "plain", R_OK));
  EXPECT_TRUE(check_access(dir.path(), W_OK));
  // Nobody, root included, may run a file without any execute bit.
  auto run = check_access(dir / "plain", X_OK);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "Permission denied (os error 13)");
  EXPECT_EQ(check_access(dir / "missing", R_OK).error().text(),
            "No such file or directory (os error 2)");
}

TEST(UniqueFdClose, ClosesOnceAndLeavesTheHandleEmpty) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto fd = open_file(dir / "file", O_RDONLY);
  ASSERT_TRUE(fd);
  // The number is copied first because the handle no longer holds it after close(). Nothing may
  // open a descriptor before the fcntl() check, or the number could be in use again.
  const int raw = fd->get();
  EXPECT_TRUE(fd->close());
  EXPECT_FALSE(*fd);
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // the descriptor is really closed
  EXPECT_TRUE(fd->close());              // an empty handle has nothing to close
}

}  // namespace
}  // namespace daon::fs
