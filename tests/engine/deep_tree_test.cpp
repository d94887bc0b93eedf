#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"

namespace daon::engine {
namespace {

using test::nfd;

// A chain of `levels` folders named `name` below `base`, made one level at a time through the
// previous level's descriptor (its paths soon pass PATH_MAX), with the file `leaf` at the bottom
// and a decomposed folder name at `named_level`.
void make_chain(const std::string& base, size_t levels, const std::string& name,
                size_t named_level, const std::string& leaf) {
  // Made and removed without a whole path: the test's own helpers would recurse.
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (size_t level = 1; level <= levels; ++level) {
    const std::string here = level == named_level ? nfd("폴더") : name;
    ASSERT_EQ(::mkdirat(fd, here.c_str(), 0755), 0) << level;
    int next = ::openat(fd, here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  int file = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
}

// Removes a chain from the top without walking it: each level's child is moved up to take its
// place, one step each.
void remove_chain(const std::string& base) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (;;) {
    int top = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) break;
    const bool moved = ::renameat(top, "d", fd, "next") == 0 ||
                       ::renameat(top, nfd("폴더").c_str(), fd, "next") == 0;
    if (!moved) ::unlinkat(top, nfd("끝.txt").c_str(), 0);
    ::close(top);
    ASSERT_EQ(::unlinkat(fd, "d", AT_REMOVEDIR), 0);
    if (!moved || ::renameat(fd, "next", fd, "d") != 0) break;
  }
  ::close(fd);
}

// A chain far deeper than any real tree (another user may make one in a shared folder) neither
// exhausts the stack nor the descriptors: the walk enters 4096 levels, tells of the first folder
// beyond once, and plans what it met on the way.
TEST(DeepTree, AChainOfTwelveThousandFoldersIsWalkedToTheDepthLimit) {
  test::TempDir dir;
  make_chain(dir.path(), 12000, "d", 3, nfd("끝.txt"));

  std::vector<SkippedEntry> skipped;
  SkipListener listener{.skipped = [&](const SkippedEntry& entry) { skipped.push_back(entry); }};
  auto targets = scan_directory(dir.path(), true, listener);
  ASSERT_TRUE(targets.has_value()) << targets.error();
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ((*targets)[0].path, dir.path() + "/d/d/" + nfd("폴더"));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].why, SkippedEntry::Why::too_deep);
  EXPECT_EQ(skipped[0].reason, "deeper than 4096 folders");
  // The folder at depth 4097 below the scanned one: 4097 components, each "d" or the named one.
  const std::string below = skipped[0].path.substr(dir.path().size());
  size_t components = 0;
  for (char c : below) components += c == '/' ? 1 : 0;
  EXPECT_EQ(components, 4097u);

  remove_chain(dir.path());
}

}  // namespace
}  // namespace daon::engine
