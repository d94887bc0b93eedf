/*
 * Checks which file-system type numbers are named as needing polling, how escaped mount paths are
 * decoded, and that a temporary folder, or a path that does not exist, counts as no share.
 */
#include "watcher/share_kind.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace daon::watcher {
namespace {

TEST(ShareKind, NamesTheFileSystemsWhoseChangesInotifyCannotSee) {
  struct Case {
    uint64_t type;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {0x6969, "NFS"},         {0xFF534D42, "CIFS"},    {0xFE534D42, "SMB2"},
      {0x517B, "SMB"},         {0x65735546, "FUSE"},    {0x01021997, "9p"},
      {0x00C36400, "Ceph"},    {0x6B414653, "AFS"},
      // A signed f_type widened with its sign keeps its low bits.
      {0xFFFFFFFFFF534D42ull, "CIFS"},
      // Local file systems: ext4, xfs, btrfs, tmpfs, overlay.
      {0xEF53, std::nullopt},  {0x58465342, std::nullopt}, {0x9123683E, std::nullopt},
      {0x01021994, std::nullopt}, {0x794C7630, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(polled_file_system_name(c.type), c.name) << std::hex << c.type;
  }
}

TEST(ShareKind, MountPointsAreReadWithTheirEscapes) {
  struct Case {
    std::string_view field;
    std::string path;
  };
  // An escape is a backslash and three octal digits: \040 is 32, a space, and \134 is 92, the
  // backslash itself. In \09b the 9 is not octal, and \04 is one digit short, so both stay as they
  // are.
  const Case cases[] = {
      {"/mnt/nas", "/mnt/nas"},
      {"/mnt/my\\040share", "/mnt/my share"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      // Not an escape: kept as written.
      {"/a\\09b", "/a\\09b"},
      {"/a\\04", "/a\\04"},
      {"/a\\", "/a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_mount_path(c.field), c.path) << c.field;
}

TEST(ShareKind, ALocalFolderHasNoShareAndNoShareBelowIt) {
  test::TempDir dir;
  EXPECT_EQ(polled_file_system_of(dir.path()), std::nullopt);
  EXPECT_EQ(polled_mounts_below(dir.path()), std::vector<std::string>{});
  // A path that cannot be examined gives no name rather than an error.
  EXPECT_EQ(polled_file_system_of(dir.path() + "/missing"), std::nullopt);
}

}  // namespace
}  // namespace daon::watcher
