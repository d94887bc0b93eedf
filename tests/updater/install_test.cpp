/*
 * Installs update archives built in memory over a bundle in a temporary folder and checks what is
 * left on disk. The fixture lays down an old bundle and takes a snapshot of it, each test hands
 * install_update_archive an archive, and one of two shared checks then compares the tree. Both
 * checks also list the parent folder, because the installer works in a hidden folder beside the
 * bundle and a leftover would show there. Hooks in InstallOptions let tests refuse the exchange or
 * kill the process at a chosen step. The last test calls the extractor directly to check its
 * limits.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "test_support.h"
#include "updater/archive_extract.h"
#include "updater/installer.h"

namespace daon::updater {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;
using testing::TarEntry;
using Kind = TarEntry::Kind;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho old version\n";
constexpr std::string_view kNewProgram = "#!/bin/sh\necho new version\n";

// Link entries use the content field as their target. The symlink target is relative to the link's
// own folder, while the hard link names another archive member by its full path, so that member
// must come earlier in the list.
std::vector<TarEntry> new_bundle_entries() {
  auto entries = testing::bundle_entries("DaonGyeol", std::string(kNewProgram));
  entries.insert(entries.end(),
                 {
                     {"DaonGyeol/bin/daongyeol-cli", Kind::file, "new cli", 0755},
                     {"DaonGyeol/share/", Kind::directory, "", 0755},
                     {"DaonGyeol/share/notes.txt", Kind::file, "new notes", 0644},
                     {"DaonGyeol/share/current", Kind::symlink, "notes.txt", 0777},
                     {"DaonGyeol/share/same", Kind::hardlink, "DaonGyeol/share/notes.txt", 0644},
                 });
  return entries;
}

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// Hidden names are included, which is how a leftover work folder gets noticed.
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
    // The old tree differs from the new one in ways a merge would reveal: share/old.txt exists
    // only here, and share/current exists in both but points to different files.
    testing::make_bundle(bundle_, std::string(kOldProgram));
    test::write_file(bundle_ + "/share/old.txt", "old resource");
    stdfs::create_symlink("old.txt", bundle_ + "/share/current");
    // The snapshot has to come last, since anything added to the bundle after it would count as a
    // change in expect_untouched.
    before_ = test::snapshot_tree(bundle_);
  }

  // The installed tree is as it was, and no work folder is left beside it.
  void expect_untouched() const {
    EXPECT_EQ(test::snapshot_tree(bundle_), before_);
    EXPECT_EQ(folder_names(apps_), std::vector<std::string>{"DaonGyeol"});
  }

  // Confirms a full replacement rather than files copied over the old tree: new files are present,
  // the old resource is gone and nothing else remains in the parent folder.
  void expect_new_bundle() const {
    EXPECT_EQ(test::read_file(bundle_ + "/bin/daongyeol"), kNewProgram);
    EXPECT_EQ(test::read_file(bundle_ + "/bin/daongyeol-cli"), "new cli");
    EXPECT_EQ(stdfs::read_symlink(bundle_ + "/share/current"), "notes.txt");
    // Equivalence means both names refer to the same file, so a hard link unpacked as a separate
    // copy with equal text would fail here.
    EXPECT_TRUE(stdfs::equivalent(bundle_ + "/share/same", bundle_ + "/share/notes.txt"));
    // symlink_status does not follow links, so even a dangling link left under this name would
    // count as existing.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(bundle_ + "/share/old.txt")));
    EXPECT_EQ(stdfs::status(bundle_).permissions(), static_cast<stdfs::perms>(0755));
    EXPECT_EQ(folder_names(apps_), std::vector<std::string>{"DaonGyeol"});
  }

  // What starting the bundle's program prints.
  std::string run_program() const {
    auto run = test::run_program({bundle_ + "/bin/daongyeol"});
    return run.out;
  }

  // The initializers build on each other, so the declaration order matters: dir_ first, then apps_
  // inside it, then bundle_ inside that.
  TempDir dir_;
  std::string apps_ = dir_ / "Apps";
  std::string bundle_ = apps_ + "/DaonGyeol";
  std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, ExchangesTheBundleAndRemovesTheOldTree) {
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_);
  ASSERT_TRUE(status) << status.error();
  expect_new_bundle();
  EXPECT_EQ(run_program(), "new version\n");
}

TEST_F(InstallTest, DropsALeadingDotComponentWithTheTopFolder) {
  auto entries = new_bundle_entries();
  for (auto& entry : entries) {
    // Hard link targets are archive member names and need the same prefix as the paths. The
    // symlink target stays as it is, because it is resolved from the link's folder and not from
    // the archive root.
    entry.path = "./" + entry.path;
    if (entry.kind == Kind::hardlink) entry.content = "./" + entry.content;
  }
  auto status = install_update_archive(testing::make_tar_gz(entries), bundle_);
  ASSERT_TRUE(status) << status.error();
  expect_new_bundle();
}

// Each case adds bad entries to the end of an otherwise valid bundle, so the refusal must hold
// even when good entries come first, and whatever was already unpacked must disappear again.
TEST_F(InstallTest, HostileArchivesLeaveTheBundleUntouched) {
  struct Case {
    std::string what;
    std::vector<TarEntry> extra;
    std::string error;  // a prefix of the expected text
  };
  // The chain cases need real link resolution. In d1, top points to "..", which is the bundle
  // root, so "top/.." is the folder above the bundle, although shortening the text alone would
  // give d1. The dangling variant ends in a name that does not exist and must still be refused.
  // The plain climbing link goes from share to the bundle root with its first ".." and leaves it
  // with the second.
  std::vector<Case> cases = {
      {"dot-dot path",
       {{"DaonGyeol/share/../../../evil", Kind::file, "x"}},
       "failed to extract update entry DaonGyeol/share/../../../evil: \"..\" components "
       "are not allowed"},
      {"absolute path",
       {{"/tmp/daon-evil", Kind::file, "x"}},
       "failed to extract update entry /tmp/daon-evil: absolute paths are not allowed"},
      {"symlink to an absolute path",
       {{"DaonGyeol/share/etc", Kind::symlink, "/etc"}},
       "failed to extract update entry DaonGyeol/share/etc: its link target leaves the bundle"},
      {"symlink climbing out",
       {{"DaonGyeol/share/up", Kind::symlink, "../../outside"}},
       "failed to extract update entry DaonGyeol/share/up: its link target leaves the bundle"},
      {"symlink chain climbing out",
       {{"DaonGyeol/d1/", Kind::directory},
        {"DaonGyeol/d1/top", Kind::symlink, ".."},
        {"DaonGyeol/d1/out", Kind::symlink, "top/.."}},
       "failed to extract update entry d1/out: its link target leaves the bundle"},
      {"dangling symlink chain climbing out",
       {{"DaonGyeol/d1/", Kind::directory},
        {"DaonGyeol/d1/top", Kind::symlink, ".."},
        {"DaonGyeol/d1/out", Kind::symlink, "top/../nothing"}},
       "failed to extract update entry d1/out: its link target leaves the bundle"},
      {"hard link with dot-dot",
       {{"DaonGyeol/share/h", Kind::hardlink, "DaonGyeol/../../etc/passwd"}},
       "failed to extract update entry DaonGyeol/share/h: its link target leaves the bundle"},
      {"hard link to an absolute path",
       {{"DaonGyeol/share/h", Kind::hardlink, "/etc/passwd"}},
       "failed to extract update entry DaonGyeol/share/h: its link target leaves the bundle"},
      {"hard link into another top folder",
       {{"DaonGyeol/share/h", Kind::hardlink, "Other/bin/daongyeol"}},
       "failed to extract update entry DaonGyeol/share/h: its link target leaves the bundle"},
      {"write through a symlink",
       {{"DaonGyeol/res", Kind::symlink, "bin"},
        {"DaonGyeol/res/daongyeol", Kind::file, "through"}},
       "failed to extract update entry DaonGyeol/res/daongyeol: Cannot extract through "
       "symlink "},
      {"special file",
       {{"DaonGyeol/share/pipe", Kind::fifo}},
       "failed to extract update entry DaonGyeol/share/pipe: entries of this type are not "
       "allowed"},
      {"file outside the top folder",
       {{"README", Kind::file, "x"}},
       "failed to extract update entry README: it lies outside the top-level folder DaonGyeol"},
      {"a second top folder",
       {{"Other/", Kind::directory, "", 0755}, {"Other/bin/daongyeol", Kind::file, "x", 0755}},
       "failed to extract update entry Other/: it lies outside the top-level folder DaonGyeol"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto entries = new_bundle_entries();
    entries.insert(entries.end(), test.extra.begin(), test.extra.end());
    auto status = install_update_archive(testing::make_tar_gz(entries), bundle_);
    ASSERT_FALSE(status);
    // Only the start is compared, because some messages continue with further detail, such as the
    // one about extracting through a symlink.
    EXPECT_TRUE(status.error().starts_with(test.error)) << status.error();
    expect_untouched();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status("/tmp/daon-evil")));
    // With the top folder dropped, share/../../../evil climbs from share to the work folder, then
    // to Apps, then to dir_, so an escaped file would land here. An escape one level shorter would
    // show up in the listing of Apps.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir_ / "evil")));
  }
}

TEST_F(InstallTest, DamagedArchivesLeaveTheBundleUntouched) {
  std::string good = testing::make_tar_gz(new_bundle_entries());
  // Covers bytes that are no archive, no bytes at all, and a real archive cut in half, where
  // reading can begin normally and fail only later. The bundle is shared by all three rounds, so
  // each one must leave it intact for the next.
  for (const std::string& archive :
       {std::string("not an archive"), std::string(), good.substr(0, good.size() / 2)}) {
    auto status = install_update_archive(archive, bundle_);
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("failed to")) << status.error();
    expect_untouched();
  }
}

// These archives unpack without error and fail only the check of their contents, so this covers
// the stage between extraction and exchange. The messages are compared in full.
TEST_F(InstallTest, AnArchiveThatIsNoAppFolderChangesNothing) {
  struct Case {
    std::string what;
    std::vector<TarEntry> entries;
    std::string error;
  };
  // In the link case bin/real is an executable file and the link to it resolves, yet the program
  // is reported missing: bin/daongyeol has to be a regular file itself. In the case before it the
  // file exists with mode 0644, which gives a different message from a missing one.
  std::vector<Case> cases = {
      {"no program",
       {{"DaonGyeol/", Kind::directory, "", 0755}, {"DaonGyeol/daongyeol.bundle", Kind::file, "x"}},
       "failed to install the update: the archive holds no app folder (bin/daongyeol is "
       "missing)"},
      {"no marker",
       {{"DaonGyeol/", Kind::directory, "", 0755},
        {"DaonGyeol/bin/daongyeol", Kind::file, "x", 0755}},
       "failed to install the update: the archive holds no app folder (daongyeol.bundle is "
       "missing)"},
      {"a program that cannot run",
       {{"DaonGyeol/", Kind::directory, "", 0755},
        {"DaonGyeol/bin/daongyeol", Kind::file, "x", 0644},
        {"DaonGyeol/daongyeol.bundle", Kind::file, "x"}},
       "failed to install the update: bin/daongyeol is not executable"},
      {"a program that is a link",
       {{"DaonGyeol/", Kind::directory, "", 0755},
        {"DaonGyeol/bin/real", Kind::file, "x", 0755},
        {"DaonGyeol/bin/daongyeol", Kind::symlink, "real"},
        {"DaonGyeol/daongyeol.bundle", Kind::file, "x"}},
       "failed to install the update: the archive holds no app folder (bin/daongyeol is "
       "missing)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto status = install_update_archive(testing::make_tar_gz(test.entries), bundle_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), test.error);
    expect_untouched();
  }
}

TEST_F(InstallTest, ARefusedExchangeLeavesTheOldBundle) {
  InstallOptions options;
  // Stands in for the system call that swaps the two trees and fails without touching either. The
  // new tree is fully unpacked by then, so the installer has to discard it and pass on the system
  // error, 22 for EINVAL, without a prefix.
  options.exchange = [](const std::string&, const std::string&) -> fs::SysResult<void> {
    return tl::unexpected(fs::SysError{EINVAL});
  };
  auto status =
      install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_, options);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Invalid argument (os error 22)");
  expect_untouched();
}

TEST_F(InstallTest, AWorkFolderThatCannotBeMadeChangesNothing) {
  // The parent folder "gone" does not exist. The installer must report that rather than create it,
  // since the work folder belongs beside the bundle.
  auto orphan =
      install_update_archive(testing::make_tar_gz(new_bundle_entries()), dir_ / "gone/DaonGyeol");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(test::exists(dir_ / "gone"));

  ::chmod(apps_.c_str(), 0555);
  // Permission bits do not hold back root, so access still succeeds there and the expected refusal
  // cannot be provoked.
  if (::access(apps_.c_str(), W_OK) == 0) GTEST_SKIP() << "root writes any folder";
  // The result is kept and the mode restored before any assertion, because a failing ASSERT
  // returns at once and would leave a folder whose entries an ordinary user cannot delete.
  auto status = install_update_archive(testing::make_tar_gz(new_bundle_entries()), bundle_);
  ::chmod(apps_.c_str(), 0755);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Permission denied (os error 13)");
  expect_untouched();
}

// A kill at any point of an install leaves a bundle that starts, old or new; the next start
// removes what the install left.
TEST_F(InstallTest, AKilledInstallLeavesAStartableBundle) {
  struct Case {
    InstallStep step;
    std::string_view program_says;
  };
  // The exchange is the turning point: a kill just after extraction must leave the old program in
  // place, and a kill at either later step must leave the new one.
  for (const auto& [step, says] : {Case{InstallStep::extracted, "old version\n"},
                                   Case{InstallStep::exchanged, "new version\n"},
                                   Case{InstallStep::removed_old, "new version\n"}}) {
    SCOPED_TRACE(static_cast<int>(step));
    // An earlier round may have installed the new bundle, so each round starts again from a fresh
    // old one.
    stdfs::remove_all(bundle_);
    testing::make_bundle(bundle_, std::string(kOldProgram));
    std::string archive = testing::make_tar_gz(new_bundle_entries());

    // The install runs in a child process because SIGKILL cannot be caught and ends the process
    // without running destructors, so the installer gets no chance to tidy up, just as in a real
    // kill.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner, or it would go on with the parent's tests
    // and folders. If the chosen step is never reached, it leaves through _exit with status 0.
    if (child == 0) {
      InstallOptions options;
      options.on_step = [step](InstallStep reached) {
        if (reached == step) ::raise(SIGKILL);
      };
      (void)install_update_archive(archive, bundle_, options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit fails here, so a step that is no longer reported cannot pass unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The program is run before the cleanup, since it has to start with the leftovers still
    // present, and again afterwards, to show that the cleanup spared the bundle.
    EXPECT_EQ(run_program(), says);
    remove_interrupted_update_work(bundle_);
    EXPECT_EQ(folder_names(apps_), std::vector<std::string>{"DaonGyeol"});
    EXPECT_EQ(run_program(), says);
  }
}

// A folder is removed only if its name is a dot, the bundle's name, ".update-" and six more
// characters, as in a1B2c3. The endings "short" with five and "toolong" with seven are kept, as
// are another bundle's folder and a name without the leading dot.
TEST_F(InstallTest, OnlyThisBundlesWorkFoldersAreCleanedUp) {
  stdfs::create_directories(apps_ + "/.DaonGyeol.update-a1B2c3/bin");
  test::write_file(apps_ + "/.DaonGyeol.update-a1B2c3/bin/daongyeol", "left over");
  stdfs::create_directories(dir_ / "target");
  test::write_file(dir_ / "target/keep", "keep");
  // The name fits the pattern, but it is a link to a folder elsewhere. Following it would delete
  // target/keep, which is checked at the end.
  stdfs::create_directory_symlink(dir_ / "target", apps_ + "/.DaonGyeol.update-link00");
  test::write_file(apps_ + "/.DaonGyeol.update-file00", "a file");
  for (std::string kept : {".DaonGyeol.update-short", ".DaonGyeol.update-toolong",
                           ".Other.update-a1B2c3", "DaonGyeol.update-a1B2c3"}) {
    stdfs::create_directories(apps_ + "/" + kept);
  }

  remove_interrupted_update_work(bundle_);
  // The list is in byte order, where a dot sorts before the letter D, to match folder_names.
  EXPECT_EQ(
      folder_names(apps_),
      (std::vector<std::string>{".DaonGyeol.update-file00", ".DaonGyeol.update-link00",
                                ".DaonGyeol.update-short", ".DaonGyeol.update-toolong",
                                ".Other.update-a1B2c3", "DaonGyeol", "DaonGyeol.update-a1B2c3"}));
  EXPECT_EQ(test::read_file(dir_ / "target/keep"), "keep");
  EXPECT_EQ(test::snapshot_tree(bundle_), before_);
}

TEST(ExtractLimitsTest, ArchivesBeyondTheBoundsAreRefused) {
  TempDir dir;
  // The program alone takes 1000 bytes, so a limit of 999 must fail whatever the other files add,
  // while 2000 leaves room for them.
  auto entries = testing::bundle_entries("DaonGyeol", std::string(1000, 'x'));
  std::string archive = testing::make_tar_gz(entries);

  struct Case {
    ExtractLimits limits;
    std::optional<std::string> error;
  };
  // The same archive passes with a limit of 4 entries and fails with 3, so a count equal to the
  // limit is still accepted. Each failing case breaks just one limit, which ties the message to
  // that limit.
  for (const auto& [limits, error] : std::initializer_list<Case>{
           {{4, 2000}, std::nullopt},
           {{3, 2000}, "failed to extract the update archive: it has more than 3 entries"},
           {{10, 999}, "failed to extract the update archive: it unpacks to more than 999 bytes"},
       }) {
    // The limits form the folder name, for example out-4-2000, so no case unpacks over the files
    // of another.
    std::string destination = dir / ("out-" + std::to_string(limits.max_entries) + "-" +
                                     std::to_string(limits.max_bytes));
    stdfs::create_directories(destination);
    auto result = extract_update_archive(archive, destination, limits);
    if (error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *error);
    } else {
      EXPECT_TRUE(result) << result.error();
    }
  }
}

}  // namespace
}  // namespace daon::updater
