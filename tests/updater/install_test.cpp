#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "test_support.h"
#include "updater/installer.h"

namespace daon::updater {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;
using testing::TarEntry;
using Kind = TarEntry::Kind;

constexpr std::string_view kFakeRunner = DAON_UPDATER_TEST_DIR "/fake_privileged_runner.sh";

std::vector<TarEntry> new_bundle_entries() {
  return {
      {"DaonGyeol.app/", Kind::directory, "", 0755},
      {"DaonGyeol.app/Contents/", Kind::directory, "", 0755},
      {"DaonGyeol.app/Contents/MacOS/", Kind::directory, "", 0755},
      {"DaonGyeol.app/Contents/MacOS/daongyeol", Kind::file, "new program", 0755},
      {"DaonGyeol.app/Contents/Info.plist", Kind::file, "new plist", 0644},
      {"DaonGyeol.app/Contents/Resources/icon.png", Kind::file, "icon", 0644},
      {"DaonGyeol.app/Contents/Resources/plist", Kind::symlink, "../Info.plist", 0777},
      {"DaonGyeol.app/Contents/Resources/same", Kind::hardlink, "DaonGyeol.app/Contents/Info.plist",
       0644},
  };
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(bundle_ + "/Contents/MacOS");
    stdfs::create_directories(bundle_ + "/Contents/Resources");
    test::write_file(bundle_ + "/Contents/MacOS/daongyeol", "old program");
    ::chmod((bundle_ + "/Contents/MacOS/daongyeol").c_str(), 0755);
    test::write_file(bundle_ + "/Contents/Info.plist", "old plist");
    test::write_file(bundle_ + "/Contents/Resources/old.txt", "old resource");
    stdfs::create_symlink("old.txt", bundle_ + "/Contents/Resources/current");
    before_ = test::snapshot_tree(bundle_);
    ::setenv("DAON_FAKE_RUNNER_LOG", (dir_ / "runner.log").c_str(), 1);
    ::unsetenv("DAON_FAKE_RUNNER_REFUSE");
  }

  void TearDown() override {
    ::unsetenv("DAON_FAKE_RUNNER_LOG");
    ::unsetenv("DAON_FAKE_RUNNER_REFUSE");
  }

  // The installed tree is as it was, and no temporary area is left beside it.
  void expect_untouched() const {
    EXPECT_EQ(test::snapshot_tree(bundle_), before_);
    EXPECT_EQ(folder_names(apps_), std::vector<std::string>{"DaonGyeol.app"});
  }

  void expect_new_bundle() const {
    EXPECT_EQ(test::read_file(bundle_ + "/Contents/MacOS/daongyeol"), "new program");
    EXPECT_EQ(test::read_file(bundle_ + "/Contents/Info.plist"), "new plist");
    EXPECT_EQ(stdfs::read_symlink(bundle_ + "/Contents/Resources/plist"), "../Info.plist");
    EXPECT_TRUE(
        stdfs::equivalent(bundle_ + "/Contents/Resources/same", bundle_ + "/Contents/Info.plist"));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(bundle_ + "/Contents/Resources/old.txt")));
    EXPECT_EQ(stdfs::status(bundle_ + "/Contents/MacOS/daongyeol").permissions() &
                  stdfs::perms::owner_exec,
              stdfs::perms::owner_exec);
    EXPECT_EQ(stdfs::status(bundle_).permissions(), static_cast<stdfs::perms>(0755));
    EXPECT_EQ(folder_names(apps_), std::vector<std::string>{"DaonGyeol.app"});
  }

  // Refuses the first move of the installed bundle with `error`, and moves nothing into place
  // when `refuse_move_in`; every other move is real.
  InstallOptions options_refusing(int error, bool refuse_move_in = false) const {
    InstallOptions options;
    options.privileged_runner = std::string(kFakeRunner);
    options.move = [this, error, refuse_move_in, refused = false](
                       const std::string& from,
                       const std::string& to) mutable -> fs::SysResult<void> {
      if (error != 0 && from == bundle_ && !refused) {
        refused = true;
        return tl::unexpected(fs::SysError{error});
      }
      if (refuse_move_in && to == bundle_ && from.find("update-new-") != std::string::npos) {
        return tl::unexpected(fs::SysError{EIO});
      }
      return fs::rename_plain(from, to);
    };
    return options;
  }

  std::vector<std::string> runner_arguments() const {
    std::string log = test::read_file(dir_ / "runner.log");
    std::vector<std::string> arguments;
    for (size_t start = 0; start < log.size();) {
      size_t end = log.find('\0', start);
      arguments.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }

  TempDir dir_;
  std::string apps_ = dir_ / "Apps";
  std::string bundle_ = apps_ + "/DaonGyeol.app";
  std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, ReplacesTheBundleAndCleansUp) {
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_);
  ASSERT_TRUE(status) << status.error();
  expect_new_bundle();
}

TEST_F(InstallTest, DropsALeadingDotComponentWithTheTopFolder) {
  auto entries = new_bundle_entries();
  for (auto& entry : entries) {
    entry.path = "./" + entry.path;
    if (entry.kind == Kind::hardlink) entry.content = "./" + entry.content;
  }
  auto status = install_update_archive(testing::make_tar_gz(entries), bundle_);
  ASSERT_TRUE(status) << status.error();
  expect_new_bundle();
}

TEST_F(InstallTest, HostileArchivesLeaveTheBundleUntouched) {
  struct Case {
    std::string what;
    std::vector<TarEntry> extra;
    std::string error;  // a prefix of the expected text
  };
  std::vector<Case> cases = {
      {"dot-dot path",
       {{"DaonGyeol.app/Contents/../../../evil", Kind::file, "x"}},
       "failed to extract update entry DaonGyeol.app/Contents/../../../evil: \"..\" components "
       "are not allowed"},
      {"absolute path",
       {{"/tmp/daon-evil", Kind::file, "x"}},
       "failed to extract update entry /tmp/daon-evil: absolute paths are not allowed"},
      {"symlink to an absolute path",
       {{"DaonGyeol.app/Contents/etc", Kind::symlink, "/etc"}},
       "failed to extract update entry DaonGyeol.app/Contents/etc: its link target leaves the "
       "bundle"},
      {"symlink climbing out",
       {{"DaonGyeol.app/Contents/up", Kind::symlink, "../../outside"}},
       "failed to extract update entry DaonGyeol.app/Contents/up: its link target leaves the "
       "bundle"},
      {"symlink chain climbing out",
       {{"DaonGyeol.app/d1/", Kind::directory},
        {"DaonGyeol.app/d1/top", Kind::symlink, ".."},
        {"DaonGyeol.app/d1/out", Kind::symlink, "top/.."}},
       "failed to extract update entry d1/out: its link target leaves the bundle"},
      {"dangling symlink chain climbing out",
       {{"DaonGyeol.app/d1/", Kind::directory},
        {"DaonGyeol.app/d1/top", Kind::symlink, ".."},
        {"DaonGyeol.app/d1/out", Kind::symlink, "top/../nothing"}},
       "failed to extract update entry d1/out: its link target leaves the bundle"},
      {"hard link with dot-dot",
       {{"DaonGyeol.app/Contents/h", Kind::hardlink, "DaonGyeol.app/../../etc/passwd"}},
       "failed to extract update entry DaonGyeol.app/Contents/h: its link target leaves the "
       "bundle"},
      {"hard link to an absolute path",
       {{"DaonGyeol.app/Contents/h", Kind::hardlink, "/etc/passwd"}},
       "failed to extract update entry DaonGyeol.app/Contents/h: its link target leaves the "
       "bundle"},
      {"write through a symlink",
       {{"DaonGyeol.app/Contents/res", Kind::symlink, "MacOS"},
        {"DaonGyeol.app/Contents/res/daongyeol", Kind::file, "through"}},
       "failed to extract update entry DaonGyeol.app/Contents/res/daongyeol: Cannot extract "
       "through symlink "},
      {"special file",
       {{"DaonGyeol.app/Contents/pipe", Kind::fifo}},
       "failed to extract update entry DaonGyeol.app/Contents/pipe: entries of this type are "
       "not allowed"},
      {"file outside the top folder",
       {{"README", Kind::file, "x"}},
       "failed to extract update entry README: it lies outside the top-level folder"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto entries = new_bundle_entries();
    entries.insert(entries.end(), test.extra.begin(), test.extra.end());
    auto status = install_update_archive(testing::make_tar_gz(entries), bundle_);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with(test.error)) << status.error();
    expect_untouched();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status("/tmp/daon-evil")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir_ / "evil")));
  }
}

TEST_F(InstallTest, DamagedArchivesLeaveTheBundleUntouched) {
  std::string good = testing::make_tar_gz(new_bundle_entries());
  for (const std::string& archive :
       {std::string("not an archive"), std::string(), good.substr(0, good.size() / 2)}) {
    auto status = install_update_archive(archive, bundle_);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("failed to")) << status.error();
    expect_untouched();
  }
}

TEST_F(InstallTest, APermissionRefusalUsesThePrivilegedRunner) {
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_,
                                       options_refusing(EACCES));
  ASSERT_TRUE(status) << status.error();
  expect_new_bundle();
  auto arguments = runner_arguments();
  ASSERT_EQ(arguments.size(), 7u);
  EXPECT_EQ(arguments[0], "/bin/sh");
  EXPECT_EQ(arguments[1], "-c");
  EXPECT_EQ(arguments[3], "daongyeol-update");
  EXPECT_EQ(arguments[4], bundle_);
  EXPECT_TRUE(arguments[5].starts_with(apps_ + "/.daongyeol-update-new-")) << arguments[5];
  EXPECT_TRUE(arguments[6].starts_with(apps_ + "/.daongyeol-update-backup-")) << arguments[6];
}

TEST_F(InstallTest, ARefusedOrMissingPrivilegedRunnerFails) {
  ::setenv("DAON_FAKE_RUNNER_REFUSE", "1", 1);
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_,
                                       options_refusing(EPERM));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to move the new app into place");
  expect_untouched();

  auto options = options_refusing(EACCES);
  options.privileged_runner = dir_ / "no-such-runner";
  status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_, options);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to move the new app into place");
  expect_untouched();
}

TEST_F(InstallTest, OtherMoveFailuresReportTheSystemError) {
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_,
                                       options_refusing(EBUSY));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Device or resource busy (os error 16)");
  expect_untouched();
}

TEST_F(InstallTest, TheOldBundleComesBackWhenTheNewOneCannotMoveIn) {
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_,
                                       options_refusing(0, true));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Input/output error (os error 5)");
  expect_untouched();
}

TEST_F(InstallTest, ThePrivilegedScriptTakesPathsLiterally) {
  std::string odd_apps = dir_ / "A $(touch pwned) 'b\" `c`;";
  stdfs::create_directories(odd_apps);
  std::string odd_bundle = odd_apps + "/Daon Gyeol.app";
  stdfs::rename(bundle_, odd_bundle);
  std::string new_bundle = dir_ / "new $HOME * bundle";
  stdfs::create_directories(new_bundle + "/Contents");
  test::write_file(new_bundle + "/Contents/Info.plist", "new plist");
  std::string backup = dir_ / "backup; rm -rf x";

  auto command =
      privileged_replace_command(std::string(kFakeRunner), odd_bundle, new_bundle, backup);
  ASSERT_EQ(command.size(), 8u);
  EXPECT_EQ(command[0], kFakeRunner);
  EXPECT_EQ(command[5], odd_bundle);
  EXPECT_EQ(command[6], new_bundle);
  EXPECT_EQ(command[7], backup);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(command[i].find(odd_apps), std::string::npos) << "the script names no path";
  }

  testing::run_checked(command);
  EXPECT_EQ(test::read_file(odd_bundle + "/Contents/Info.plist"), "new plist");
  EXPECT_FALSE(stdfs::exists(new_bundle));
  EXPECT_FALSE(stdfs::exists(backup));
  EXPECT_FALSE(stdfs::exists("pwned"));
  EXPECT_FALSE(stdfs::exists(dir_ / "pwned"));
}

}  // namespace
}  // namespace daon::updater
