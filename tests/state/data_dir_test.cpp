/*
 * Checks how the data directory is found from the environment, how files from former directories
 * are copied into it, and how the instance lock is taken and released. DataPaths reads the
 * environment once; the migration and the lock then work from that object, and a failed lookup
 * travels inside it as an error text. Environment variables belong to the whole process, so a test
 * that changes them here first sets up a TempHome. What cannot be undone or needs a second
 * process, such as dropping root or dying with the lock held, happens in a child.
 */
#include "state/data_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/child_process.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "test_support.h"

namespace daon::state {
namespace {

using test::ChildProcess;
using test::exists;
using test::read_file;
using test::TempDir;
using test::TempHome;
using test::write_file;

// One row of the table below. A null pointer and an empty string differ: the first stands for an
// unset variable, the second for one that is set to nothing. The name becomes part of the test's
// name, so it must be unique and use letters, digits and underscores.
struct DataDirCase {
  const char* name;
  const char* home;           // nullptr: unset
  const char* xdg_data_home;  // nullptr: unset
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DataDirCase& c, std::ostream* out) { *out << c.name; }

class DataDirResolution : public testing::TestWithParam<DataDirCase> {};

TEST_P(DataDirResolution, FollowsXdgDataHomeThenHome) {
  // Comes before the first change to the environment. It is not used by name afterwards; it
  // matters for as long as it lives.
  TempHome restore_environment;
  const auto& c = GetParam();
  if (c.home != nullptr) {
    ::setenv("HOME", c.home, 1);
  } else {
    ::unsetenv("HOME");
  }
  // With null the variable stays as TempHome left it, and the rows without a value count on it
  // being unset there.
  if (c.xdg_data_home != nullptr) ::setenv("XDG_DATA_HOME", c.xdg_data_home, 1);
  auto folder = DataPaths::from_environment().folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, c.expected);
}

// An absolute XDG_DATA_HOME wins and needs no HOME. A relative or empty one is ignored and HOME
// decides: "data/x" with "/home/u" gives "/home/u/.local/share/...". A trailing slash on HOME must
// not end up doubled, so "/home/u/" gives the same result as "/home/u".
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirResolution,
    testing::Values(
        DataDirCase{"home", "/home/u", nullptr, "/home/u/.local/share/com.daongyeol.desktop"},
        DataDirCase{"home_trailing_slash", "/home/u/", nullptr,
                    "/home/u/.local/share/com.daongyeol.desktop"},
        DataDirCase{"absolute_xdg", "/home/u", "/data/x", "/data/x/com.daongyeol.desktop"},
        DataDirCase{"xdg_without_home", nullptr, "/data/x", "/data/x/com.daongyeol.desktop"},
        DataDirCase{"relative_xdg_ignored", "/home/u", "data/x",
                    "/home/u/.local/share/com.daongyeol.desktop"},
        DataDirCase{"empty_xdg_ignored", "/home/u", "",
                    "/home/u/.local/share/com.daongyeol.desktop"},
        DataDirCase{"hangul_home", "/home/\xEB\x8B\xA4\xEC\x98\xA8", nullptr,
                    "/home/\xEB\x8B\xA4\xEC\x98\xA8/.local/share/com.daongyeol.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataDir, EachResolutionReadsTheEnvironmentAndTouchesNothing) {
  TempHome home;
  EXPECT_EQ(DataPaths::from_environment().settings_file().value(),
            home.data_dir() + "/settings.json");
  EXPECT_EQ(DataPaths::from_environment().log_file().value(), home.data_dir() + "/activity.jsonl");
  // Asking for a path creates no folder, not even the first one on the way.
  EXPECT_FALSE(exists(home.home() + "/.local"));

  ::setenv("XDG_DATA_HOME", (home.home() + "/elsewhere").c_str(), 1);
  // A new object sees the changed variable; nothing is remembered from the calls above.
  EXPECT_EQ(DataPaths::from_environment().settings_file().value(),
            home.home() + "/elsewhere/com.daongyeol.desktop/settings.json");
}

TEST(DataDir, ResolvedPathsKeepTheFolderTheyWereResolvedIn) {
  TempHome home;
  // Taken before the variable changes. The checks below fail if a getter goes back to the
  // environment instead of using the folder found here.
  const DataPaths paths = DataPaths::from_environment();
  ::setenv("XDG_DATA_HOME", (home.home() + "/elsewhere").c_str(), 1);
  EXPECT_EQ(paths.folder().value(), home.data_dir());
  EXPECT_EQ(paths.settings_file().value(), home.data_dir() + "/settings.json");
  EXPECT_EQ(paths.log_file().value(), home.data_dir() + "/activity.jsonl");
  EXPECT_EQ(paths.instance_lock_file().value(), home.data_dir() + "/daongyeol.instance.lock");
  EXPECT_EQ(paths.watch_lock_file().value(), home.data_dir() + "/daongyeol.watch.lock");

  // The lock is taken where the paths say, whatever the environment says now.
  auto lock = acquire_single_instance_lock(paths);
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_TRUE(exists(home.data_dir() + "/daongyeol.instance.lock"));
  EXPECT_FALSE(exists(home.home() + "/elsewhere"));

  // The object can hold a failure in place of a folder. The file getters and the lock put the same
  // words before its text, so "unknown path" becomes "failed to resolve app data directory:
  // unknown path".
  const DataPaths unknown(fail("unknown path"));
  for (const auto& file : {unknown.settings_file(), unknown.log_file(),
                           unknown.instance_lock_file(), unknown.watch_lock_file()}) {
    EXPECT_EQ(file.error(), "failed to resolve app data directory: unknown path");
  }
  EXPECT_EQ(acquire_single_instance_lock(unknown).error(),
            "failed to resolve app data directory: unknown path");
}

// Without HOME the password database is asked; a user it does not know has no home. That needs
// a process running as such a user, so the check runs in a child that drops to an unknown uid.
TEST(DataDir, UnknownPathWithoutAnyHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a passwd entry";
  // Expectations that fail in the child are not seen by the parent, so the child sends its answers
  // through this pipe as text.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(3);
    std::string answer;
    for (auto result :
         {DataPaths::from_environment().folder(), DataPaths::from_environment().settings_file(),
          DataPaths::from_environment().log_file()}) {
      // One line per answer lets the parent compare everything at once, and a mismatch shows all
      // the answers together.
      answer += (result ? "ok " + *result : "error " + result.error()) + "\n";
    }
    for (auto status : {migrate_legacy_app_data(DataPaths::from_environment())}) {
      answer += (status ? std::string("ok") : "error " + status.error()) + "\n";
    }
    auto lock = acquire_single_instance_lock(DataPaths::from_environment());
    answer += (lock ? std::string("ok") : "error " + lock.error()) + "\n";
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[1024];
  // read returns 0 once no write end is open. The parent closed its own copy above; otherwise this
  // loop would never end, even after the child has gone.
  for (ssize_t count; (count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<size_t>(count));
  }
  ::close(pipe_fds[0]);
  // The child is waited for after the pipe is drained, since a child blocked on a full pipe would
  // never exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 3, for ids that could not be dropped, stops the test here instead of showing up as a
  // puzzling difference in the text.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // In order: the folder, the settings file, the log file, the migration and the lock. The folder
  // getter gives the bare reason, the other four add their prefix.
  EXPECT_EQ(answer,
            "error unknown path\n"
            "error failed to resolve app data directory: unknown path\n"
            "error failed to resolve app data directory: unknown path\n"
            "error failed to resolve app data directory: unknown path\n"
            "error failed to resolve app data directory: unknown path\n");
}

TEST(DataDir, EmptyHomeFallsBackToThePasswordDatabase) {
  TempHome restore_environment;
  ::setenv("HOME", "", 1);
  auto folder = DataPaths::from_environment().folder();
  // Root's home is known, so the whole path can be compared. For another user the home depends on
  // the machine, and just the part below it is checked.
  if (::geteuid() == 0) {
    // root's entry names a home folder on every Debian system
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, "/root/.local/share/com.daongyeol.desktop");
  } else {
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_NE(folder->find("/.local/share/com.daongyeol.desktop"), std::string::npos);
  }
}

class Migration : public testing::Test {
 protected:
  // Without a name this is the former folder itself, with one an entry inside it. It builds the
  // path and creates nothing.
  std::string former(const char* identifier, const char* name = nullptr) const {
    std::string folder = home_.share() + "/" + identifier;
    return name == nullptr ? folder : folder + "/" + name;
  }
  std::string current(const char* name) const { return home_.data_dir() + "/" + name; }
  void make_former(const char* identifier) const {
    std::filesystem::create_directories(former(identifier));
  }

  TempHome home_;
};

TEST_F(Migration, NeitherFormerDirectoryOnlyCreatesTheDataDirectory) {
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  // The directory is made even when there is nothing to copy into it.
  EXPECT_TRUE(std::filesystem::is_directory(home_.data_dir()));
  EXPECT_TRUE(test::list_names(home_.data_dir()).empty());
}

// Both former folders hold settings.json, so the text that arrives tells which one was used. The
// log exists in just one of them.
TEST_F(Migration, OldestIdentifierWinsAndFormerFilesStay) {
  make_former("com.ollan.nurimatch");
  make_former("com.daongyeol.app");
  write_file(former("com.ollan.nurimatch", "settings.json"), "oldest settings");
  write_file(former("com.ollan.nurimatch", "activity.jsonl"), "oldest log\n");
  write_file(former("com.daongyeol.app", "settings.json"), "newer settings");
  write_file(former("com.ollan.nurimatch", "other.txt"), "not migrated");

  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_EQ(read_file(current("settings.json")), "oldest settings");
  EXPECT_EQ(read_file(current("activity.jsonl")), "oldest log\n");
  // The migration takes two files by name, not whatever the folder holds.
  EXPECT_FALSE(exists(current("other.txt")));
  EXPECT_EQ(read_file(former("com.daongyeol.app", "settings.json")), "newer settings");
  // The files are copied, not moved, so the former folder stays complete.
  EXPECT_EQ(read_file(former("com.ollan.nurimatch", "settings.json")), "oldest settings");
  // Only the two files: no temporary file is left behind.
  EXPECT_EQ(test::list_names(home_.data_dir()),
            (std::vector<std::string>{"activity.jsonl", "settings.json"}));
}

TEST_F(Migration, ExistingFilesAreNeverReplaced) {
  std::filesystem::create_directories(home_.data_dir());
  // One file is present and the other missing, which shows that the choice is made per file: the
  // first stays and the second is still filled in.
  write_file(current("settings.json"), "mine");
  make_former("com.daongyeol.app");
  write_file(former("com.daongyeol.app", "settings.json"), "former");
  write_file(former("com.daongyeol.app", "activity.jsonl"), "former log\n");

  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_EQ(read_file(current("settings.json")), "mine");
  EXPECT_EQ(read_file(current("activity.jsonl")), "former log\n");

  // Once both files are there, a later start copies nothing.
  write_file(former("com.daongyeol.app", "activity.jsonl"), "changed\n");
  // The former log was changed so that a second copy would show: the target would then read
  // "changed" instead of "former log".
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_EQ(read_file(current("activity.jsonl")), "former log\n");
}

TEST_F(Migration, FolderNamedLikeAFileIsSkippedAndTheOtherFileStillCopied) {
  make_former("com.ollan.nurimatch");
  // A folder cannot be copied as a file. It is passed over without an error and must not keep the
  // log, which is in order, from being copied.
  std::filesystem::create_directories(former("com.ollan.nurimatch", "settings.json"));
  write_file(former("com.ollan.nurimatch", "activity.jsonl"), "log\n");
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_FALSE(exists(current("settings.json")));
  EXPECT_EQ(read_file(current("activity.jsonl")), "log\n");
}

TEST_F(Migration, TargetThatIsAFolderIsLeftAlone) {
  // This makes the data directory as well, on the way to the folder inside it. Anything at the
  // target's name counts as present, a folder too, so the migration succeeds and copies nothing
  // there.
  std::filesystem::create_directories(current("settings.json"));
  make_former("com.ollan.nurimatch");
  write_file(former("com.ollan.nurimatch", "settings.json"), "former");
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_TRUE(std::filesystem::is_directory(current("settings.json")));
}

TEST_F(Migration, FormerDirectoryThroughASymbolicLinkCounts) {
  TempDir elsewhere;
  write_file(elsewhere / "settings.json", "linked");
  // create_symlink makes no parent folders, so the place for the link must exist first.
  std::filesystem::create_directories(home_.share());
  std::filesystem::create_symlink(elsewhere.path(), former("com.daongyeol.app"));
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_EQ(read_file(current("settings.json")), "linked");
}

TEST_F(Migration, CopyCarriesThePermissionBits) {
  make_former("com.ollan.nurimatch");
  write_file(former("com.ollan.nurimatch", "settings.json"), "private");
  ::chmod(former("com.ollan.nurimatch", "settings.json").c_str(), 0600);
  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  struct stat info {};
  ASSERT_EQ(::stat(current("settings.json").c_str(), &info), 0);
  // The mask removes the file type, which st_mode holds as well. A settings file that only its
  // owner could read must not become readable to others through the copy.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Migration, DataDirectoryBlockedByAFile) {
  std::filesystem::create_directories(home_.share());
  // The parent exists and a plain file has the directory's name, so creating the directory fails
  // with "File exists", and the migration passes that on as its error.
  write_file(home_.data_dir(), "in the way");
  auto migrated = migrate_legacy_app_data(DataPaths::from_environment());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error(), "failed to create app data directory " + home_.data_dir() +
                                  ": File exists (os error 17)");
}

TEST(CopyIfMissing, FailureNamesSourceAndTarget) {
  TempDir dir;
  write_file(dir / "settings.json", "x");
  // The source is there but the target folder is not, and copy_if_missing does not create it. The
  // system's reason names no path, so the message gives both.
  auto copied = copy_if_missing(dir.path(), dir / "missing-folder", "settings.json");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "failed to migrate " + (dir / "settings.json") + " to " +
                                (dir / "missing-folder/settings.json") +
                                ": No such file or directory (os error 2)");
}

TEST(CopyIfMissing, MissingSourceIsNoError) {
  TempDir dir;
  // A missing source counts as success and leaves nothing in the target folder, so a caller need
  // not check for the file first.
  EXPECT_TRUE(copy_if_missing(dir / "nowhere", dir.path(), "settings.json"));
  EXPECT_TRUE(test::list_names(dir.path()).empty());
}

TEST(InstanceLock, SecondHolderInTheSameProcessIsRefusedUntilTheFirstCloses) {
  TempHome home;
  // The answer has two layers: an error if the lock could not be tried, otherwise an optional that
  // is empty when someone else holds it. That is why the tests check both.
  auto first = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());
  // Close-on-exec keeps the descriptor out of programs started later, which could otherwise hold
  // the lock file open after this process has ended.
  EXPECT_TRUE(::fcntl((*first)->fd(), F_GETFD) & FD_CLOEXEC);

  auto second = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_TRUE(second) << second.error();
  // Being refused is no error. A classic fcntl record lock would not do here: it belongs to the
  // process and would let this second call in.
  EXPECT_FALSE(second->has_value());

  // Destroying the holder closes its descriptor, and that alone frees the lock for the third call.
  first->reset();
  auto third = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_TRUE(third && third->has_value());
}

TEST(InstanceLock, LockFileIsNeitherTruncatedNorWritten) {
  TempHome home;
  std::filesystem::create_directories(home.data_dir());
  const std::string lock_path = home.data_dir() + "/daongyeol.instance.lock";
  write_file(lock_path, "left by someone");
  {
    // The inner block ends the lock before the file is read, so the check covers both taking and
    // releasing it.
    auto lock = acquire_single_instance_lock(DataPaths::from_environment());
    ASSERT_TRUE(lock && lock->has_value());
  }
  EXPECT_EQ(read_file(lock_path), "left by someone");
}

TEST(InstanceLock, FreshStartCreatesAnEmptyLockFile) {
  TempHome home;
  auto lock = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_TRUE(lock && lock->has_value());
  // No data directory was made beforehand, so taking the lock creates it. Nothing, such as a
  // process id, is written into the file.
  EXPECT_EQ(read_file(home.data_dir() + "/daongyeol.instance.lock"), "");
}

TEST(InstanceLock, ErrorTexts) {
  TempHome home;
  std::filesystem::create_directories(home.share());
  write_file(home.data_dir(), "in the way");
  auto blocked = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "failed to create app data directory " + home.data_dir() +
                                 ": File exists (os error 17)");

  // The first obstacle has to go, or the second call would fail at the directory again and never
  // try to open the lock file.
  std::filesystem::remove(home.data_dir());
  // A folder at the lock file's name cannot be opened for writing, which gives "Is a directory".
  std::filesystem::create_directories(home.data_dir() + "/daongyeol.instance.lock");
  auto unopenable = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_FALSE(unopenable);
  EXPECT_EQ(unopenable.error(), "failed to open " + home.data_dir() +
                                    "/daongyeol.instance.lock: Is a directory (os error 21)");
}

TEST(InstanceLock, TwoProcessesAndACrash) {
  TempHome home;
  ChildProcess first({DAON_STATE_TEST_HELPER, "lock"});
  // Waiting for this line makes sure that the lock is held before the second process tries for it.
  ASSERT_EQ(first.read_line(), "locked");

  ChildProcess second({DAON_STATE_TEST_HELPER, "lock"});
  EXPECT_EQ(second.read_line(), "another instance");
  second.close_input();
  // A refused helper still ends with status 0, once its input has been closed.
  EXPECT_EQ(second.wait(), 0);

  // The first still holds it.
  ChildProcess third({DAON_STATE_TEST_HELPER, "lock"});
  // The second process has come and gone by now; its exit must not have freed a lock that it never
  // had.
  EXPECT_EQ(third.read_line(), "another instance");
  third.close_input();
  third.wait();

  // SIGKILL cannot be caught, so no clean-up code of the helper runs and the release is left to
  // the kernel, which closes its files.
  first.send(SIGKILL);
  // A death by signal is reported as 128 plus the signal's number, here 128 + 9 = 137. Waiting
  // also makes sure that the process is gone before the next one tries.
  EXPECT_EQ(first.wait(), 128 + SIGKILL);
  ChildProcess after_crash({DAON_STATE_TEST_HELPER, "lock"});
  // The lock counts, not the presence of the file, so a file left by a crash does not block the
  // next start.
  EXPECT_EQ(after_crash.read_line(), "locked");
}

}  // namespace
}  // namespace daon::state
