/*
 * Checks that a temporary folder is unique, empty and canonical, that it can be removed after its
 * permissions were taken away, and that removal leaves the target of a symbolic link alone. The
 * removal tests close an inner scope to run the destructor, then look at what remains.
 */
#include "common/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"

namespace daon::test {
namespace {

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TempDir, IsAFreshCanonicalFolderOfItsOwn) {
  TempDir first;
  TempDir second;
  EXPECT_NE(first.path(), second.path());
  EXPECT_EQ(list_names(first.path()), std::vector<std::string>{});
  char* resolved = ::realpath(first.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(std::string(resolved), first.path());
  ::free(resolved);
  EXPECT_EQ(first / "a/b", first.path() + "/a/b");
}

TEST(TempDir, RemovesFoldersATestMadeUnreadableOrReadOnly) {
  std::string root;
  {
    PermissionsEnforced enforced;  // removal must not rely on root's override
    // Declared after `enforced`, so it is destroyed first, while the capabilities are still
    // dropped.
    TempDir dir;
    root = dir.path();
    write_file(dir / "locked/inner/file", "x");
    write_file(dir / "read-only/file", "y");
    ASSERT_EQ(::chmod((dir / "locked/inner").c_str(), 0), 0);
    // The inner folder is shut first, because nothing below `locked` can be reached once its mode
    // is 0.
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  }
  EXPECT_FALSE(exists(root));
}

TEST(TempDir, NeverFollowsASymbolicLinkOutOfTheFolder) {
  TempDir outside;
  write_file(outside / "shut/kept", "kept");
  // Had removal opened up the link's target, 0500 would have become 0700 and the mode check below
  // would fail.
  ASSERT_EQ(::chmod((outside / "shut").c_str(), 0500), 0);
  {
    TempDir dir;
    ASSERT_EQ(::symlink((outside / "shut").c_str(), (dir / "link").c_str()), 0);
  }
  EXPECT_EQ(mode_of(outside / "shut"), 0500u);
  EXPECT_EQ(read_file(outside / "shut/kept"), "kept");
}

}  // namespace
}  // namespace daon::test
