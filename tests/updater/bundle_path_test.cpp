/*
 * Checks how the updater decides, from the path of the running program, whether it may replace the
 * installation. The bundle tests cover the path and marker rules; the location tests add file
 * ownership and the package list. A location has three kinds of answer: a bundle to update, a
 * manager in managed_by, or neither. The trees are built in temporary folders, so the machine's
 * own installation plays no part.
 */
#include "updater/bundle_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "test_support.h"
#include "updater/install_location.h"

namespace daon::updater {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kNoBundle = "Failed to determine updater package extract path.";

TEST(BundlePathTest, TheFolderAboveBinWithTheMarker) {
  test::TempDir dir;
  std::string bundle = dir / "Apps/DaonGyeol";
  std::string program = testing::make_bundle(bundle);
  test::write_file(bundle + "/bin/daongyeol-cli", "cli");
  // The last spelling has a double slash and a dot segment, yet the bundle comes back in its plain
  // form. A restart leads to the main program even when the command-line tool asked.
  for (const std::string& executable :
       {program, bundle + "/bin/daongyeol-cli", dir / "Apps//DaonGyeol/./bin/daongyeol"}) {
    auto result = installed_bundle_path(executable);
    ASSERT_TRUE(result) << executable;
    EXPECT_EQ(*result, bundle);
    EXPECT_EQ(restart_program_path(executable), bundle + "/bin/daongyeol");
  }
}

TEST(BundlePathTest, AnythingElseHasNoBundle) {
  test::TempDir dir;
  std::string bundle = dir / "DaonGyeol";
  testing::make_bundle(bundle);
  stdfs::create_directories(dir / "plain/bin");
  stdfs::create_directories(dir / "folder-marker/bin");
  stdfs::create_directories(dir / "folder-marker/daongyeol.bundle");
  stdfs::create_directories(dir / "link-marker/bin");
  // The link points at a genuine marker and is still refused, as is a folder of that name: the
  // marker itself must be a regular file.
  stdfs::create_symlink(bundle + "/daongyeol.bundle", dir / "link-marker/daongyeol.bundle");
  // Also refused are relative paths, a program directly in the bundle or one level too deep, a
  // path with "..", and one with a NUL inside.
  for (std::string executable :
       {std::string("/usr/bin/daongyeol"), std::string(), std::string("daongyeol"),
        std::string("bin/daongyeol"), dir / "plain/bin/daongyeol",
        dir / "folder-marker/bin/daongyeol", dir / "link-marker/bin/daongyeol",
        bundle + "/daongyeol", bundle + "/bin/sub/daongyeol", dir / "x/../DaonGyeol/bin/daongyeol",
        bundle + "/bin/daongyeol" + std::string(1, '\0') + "x"}) {
    auto result = installed_bundle_path(executable);
    ASSERT_FALSE(result) << executable;
    EXPECT_EQ(result.error(), kNoBundle);
    // Without a bundle the restart path is the given path, unchanged.
    EXPECT_EQ(restart_program_path(executable), executable);
  }
}

class InstallLocationTest : public ::testing::Test {
 protected:
  void list_in_package(const std::string& path) const {
    // The path is placed between other entries, so it has to be found in the middle of the list. A
    // second call replaces the first list.
    test::write_file(dpkg_ / "daongyeol.list", "/.\n/usr\n/usr/bin\n" + path + "\n/usr/share\n");
  }

  InstallLocation locate(const std::string& executable) const {
    // The package folder is passed in, so the system's own package records are not consulted.
    return locate_installation(executable, dpkg_.path());
  }

  test::TempDir dir_;
  test::TempDir dpkg_;
};

TEST_F(InstallLocationTest, AnOwnedAppFolderUpdatesItself) {
  std::string program = testing::make_bundle(dir_ / "DaonGyeol");
  auto location = locate(program);
  EXPECT_EQ(location.bundle, dir_ / "DaonGyeol");
  EXPECT_EQ(location.managed_by, std::nullopt);
}

TEST_F(InstallLocationTest, APackagedProgramIsManagedByApt) {
  std::string program = dir_ / "usr/bin/daongyeol";
  stdfs::create_directories(dir_ / "usr/bin");
  test::write_file(program, "program");
  list_in_package(program);
  auto location = locate(program);
  EXPECT_EQ(location.bundle, std::nullopt);
  EXPECT_EQ(location.managed_by, "apt");

  // Only a whole line of the package's list counts.
  list_in_package(program + "-cli");
  EXPECT_EQ(locate(program).managed_by, std::nullopt);
}

TEST_F(InstallLocationTest, ACopyOfTheUsersOwnOutsideAnAppFolderHasNobody) {
  std::string program = dir_ / "build/daongyeol";
  stdfs::create_directories(dir_ / "build");
  test::write_file(program, "program");
  auto location = locate(program);
  EXPECT_EQ(location.bundle, std::nullopt);
  EXPECT_EQ(location.managed_by, std::nullopt);
  // A program that does not exist gets the same answer: no manager.
  EXPECT_EQ(locate(dir_ / "missing/daongyeol").managed_by, std::nullopt);
}

TEST_F(InstallLocationTest, WhatTheUserDoesNotOwnIsManagedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
  constexpr uid_t kNobody = 65534;
  std::string program = testing::make_bundle(dir_ / "DaonGyeol");
  // The change of owner is not recursive. The folder alone belongs to someone else, and that is
  // enough to withhold the bundle.
  ASSERT_EQ(::chown((dir_ / "DaonGyeol").c_str(), kNobody, kNobody), 0);
  auto location = locate(program);
  EXPECT_EQ(location.bundle, std::nullopt);
  // An empty text means managed by somebody unnamed, which differs from no value at all.
  EXPECT_EQ(location.managed_by, "");

  std::string system_program = dir_ / "local/bin/daongyeol";
  stdfs::create_directories(dir_ / "local/bin");
  test::write_file(system_program, "program");
  // Outside an app folder the owner of the program file decides; its folders still belong to the
  // user running the test.
  ASSERT_EQ(::chown(system_program.c_str(), kNobody, kNobody), 0);
  location = locate(system_program);
  EXPECT_EQ(location.bundle, std::nullopt);
  EXPECT_EQ(location.managed_by, "");
}

}  // namespace
}  // namespace daon::updater
