/*
 * Checks that the data folder and its files are kept from other users, and that files planted
 * there by others are refused. The tests set up a temporary home, find its files through
 * DataPaths::from_environment, use them through the settings, log, lock and migration functions,
 * then compare modes, error texts and file contents. Links and FIFOs are tried against five ways
 * of using a data file with one table of cases. Tests that need a second user run as root and are
 * skipped otherwise.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "engine/records.h"
#include "state/activity_log.h"
#include "state/data_dir.h"
#include "state/process_presence.h"
#include "state/settings.h"
#include "test_support.h"

namespace daon::state {
namespace {

using test::exists;
using test::TempHome;
using test::write_file;

// lstat looks at a link itself, not at its target. The mask keeps the set-id and sticky bits, so a
// comparison with 0600 fails on those as well. If lstat fails, the zeroed struct gives mode 0.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The values are positional: status, kind, original and final path, original and final name,
// collision, reason. A reordering of the record's fields has to be followed here.
engine::RenameResult one_result() {
  return {engine::RenameStatus::success,
          engine::EntryKind::file,
          "/x/a",
          "/x/b",
          "a",
          "b",
          false,
          std::nullopt};
}

// Names and paths of the user's files are nobody else's business, whatever the umask.
TEST(PrivateData, TheDataFolderAndEveryFileInItAreTheUsersAlone) {
  TempHome home;
  // With a umask of 0 the kernel strips no bits, so a file created with a loose mode would show
  // that mode in the checks below.
  const mode_t umask_before = ::umask(0);
  ASSERT_TRUE(save_settings_to_file(*DataPaths::from_environment().settings_file(), AppSettings{}));
  ASSERT_TRUE(append_rename_results(*DataPaths::from_environment().log_file(), {one_result()}));
  auto lock = acquire_single_instance_lock(DataPaths::from_environment());
  auto watching = announce_watch_process(DataPaths::from_environment());
  ::umask(umask_before);
  // Two things are tested: the outer result says whether the attempt worked, the inner value
  // whether the lock was obtained.
  ASSERT_TRUE(lock && *lock);
  ASSERT_TRUE(watching) << watching.error();

  EXPECT_EQ(mode_of(home.data_dir()), 0700u);
  for (const char* name :
       {"settings.json", "activity.jsonl", "daongyeol.instance.lock", "daongyeol.watch.lock"}) {
    EXPECT_EQ(mode_of(home.data_dir() + "/" + name), 0600u) << name;
  }
}

TEST(PrivateData, AnExistingFolderOfTheUsersIsMadePrivate) {
  TempHome home;
  test::make_dirs(home.data_dir());
  ::chmod(home.data_dir().c_str(), 0777);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_settings_to_file(*DataPaths::from_environment().settings_file(), AppSettings{}));
  // The user's own folder is put right silently; the warning is for folders that cannot be treated
  // this way, as in the next test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(mode_of(home.data_dir()), 0700u);
}

TEST(PrivateData, AFolderOfAnotherUserOthersCanWriteToIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TempHome home;
  test::make_dirs(home.data_dir());
  ::chmod(home.data_dir().c_str(), 0777);
  ASSERT_EQ(::chown(home.data_dir().c_str(), 65534, 65534), 0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_settings_to_file(*DataPaths::from_environment().settings_file(), AppSettings{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "daongyeol: warning: other users can write to the data folder " + home.data_dir() +
                " (mode 0777); chmod 700 it to keep its files private\n");
  // The save succeeds and the folder keeps its mode: even root does not change another user's
  // folder, it only reports it.
  EXPECT_EQ(mode_of(home.data_dir()), 0777u);
}

// Runs a program as the user nobody, as another user on the machine would.
test::RunResult run_as_nobody(std::vector<std::string> argv) {
  // The prefix goes in front of the given command, so {"cat", file} becomes setpriv with its
  // options, then "--", then cat file. The "--" keeps options such as flock's --nonblock from
  // being read by setpriv, and --clear-groups drops root's supplementary groups, which could still
  // grant access.
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return test::run_program(argv);
}

// A data folder an older version made (0755, files 0644) let other users read the settings and
// the log and hold the instance lock, so that the app took itself for a second instance.
TEST(PrivateData, AFolderOfAnOlderVersionIsClosedToOthersWhenOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  TempHome home;
  test::make_dirs(home.data_dir());
  // Every folder from the data folder up to the home is opened, as a user needs search permission
  // on each one to reach the files. With home /t/h and data folder /t/h/a/b, the loop handles
  // /t/h/a/b, /t/h/a and /t/h, then stops at /t, which is shorter than the home.
  for (std::string folder = home.data_dir(); folder.size() >= home.home().size();
       folder = folder.substr(0, folder.rfind('/'))) {
    ::chmod(folder.c_str(), 0755);
  }
  const char* names[] = {"settings.json", "activity.jsonl", "daongyeol.instance.lock",
                         "daongyeol.watch.lock", "settings.json.lock"};
  for (const char* name : names) {
    // The string_view makes this a comparison of the text; two const char pointers would be
    // compared by address.
    write_file(home.data_dir() + "/" + name, std::string_view(name) == "settings.json" ? "{}" : "");
    ::chmod((home.data_dir() + "/" + name).c_str(), 0644);
  }
  const std::string settings = home.data_dir() + "/settings.json";
  const std::string lock_file = home.data_dir() + "/daongyeol.instance.lock";
  // This control run shows that the other user can get at the file at first, so the refusals
  // further down mean something.
  ASSERT_EQ(run_as_nobody({"cat", settings}).status, 0) << "the old folder is open to others";

  {
    // Taking the instance lock is the one use of the folder here, yet all five files must come out
    // private, including those the lock has no need of.
    auto lock = acquire_single_instance_lock(DataPaths::from_environment());
    ASSERT_TRUE(lock && *lock);
  }
  EXPECT_EQ(mode_of(home.data_dir()), 0700u);
  for (const char* name : names) EXPECT_EQ(mode_of(home.data_dir() + "/" + name), 0600u) << name;
  // Even with the folder open again, the files keep others out.
  ::chmod(home.data_dir().c_str(), 0755);
  // cat fails if either file cannot be read, so its status alone does not cover both; the empty
  // output shows that the "{}" in settings.json did not get out.
  auto read = run_as_nobody({"cat", settings, home.data_dir() + "/activity.jsonl"});
  EXPECT_NE(read.status, 0);
  EXPECT_EQ(read.out, "");
  // The first lock went out of scope with the block above, so a lock held by this test is not what
  // makes flock fail.
  auto held = run_as_nobody({"flock", "--nonblock", "--shared", lock_file, "true"});
  EXPECT_NE(held.status, 0);
  auto lock = acquire_single_instance_lock(DataPaths::from_environment());
  ASSERT_TRUE(lock) << lock.error();
  EXPECT_TRUE(*lock);
}

// One way of using a data file. The use is a function because the table is built before any test
// runs, while DataPaths::from_environment has to be called after the test has set up its TempHome.
struct PlantedCase {
  const char* name;
  const char* file;
  std::function<std::string()> use;  // the error text of using the data file
  const char* expected;              // with {path} for the data file's path
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

// Success becomes an empty string, so a use that wrongly succeeds fails the comparison with the
// expected error text.
std::string error_of(const Status& status) { return status ? "" : status.error(); }
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error();
}

// The text must contain {path}: without it find gives npos and replace throws std::out_of_range.
// The 6 is the length of the placeholder.
std::string replace_path(std::string text, const std::string& path) {
  return text.replace(text.find("{path}"), 6, path);
}

// Each expected text stops before the system's reason, which the tests add, so that one row serves
// both the link and the FIFO test.
const PlantedCase kPlanted[] = {
    {"LogAppend", "activity.jsonl",
     [] {
       return error_of(
           append_rename_results(*DataPaths::from_environment().log_file(), {one_result()}));
     },
     "failed to open log file {path}: "},
    {"LogRead", "activity.jsonl",
     [] { return error_of(read_recent_logs(*DataPaths::from_environment().log_file(), 10)); },
     "failed to open log file {path}: "},
    {"SettingsRead", "settings.json",
     [] {
       return error_of(load_settings_from_file(*DataPaths::from_environment().settings_file()));
     },
     "failed to read settings {path}: "},
    {"Lock", "daongyeol.instance.lock",
     [] { return error_of(acquire_single_instance_lock(DataPaths::from_environment())); },
     "failed to open {path}: "},
    {"WatchLock", "daongyeol.watch.lock",
     [] { return error_of(announce_watch_process(DataPaths::from_environment())); },
     "failed to open {path}: "},
};

class PlantedDataFile : public testing::TestWithParam<PlantedCase> {};

// Another program put a link to a file elsewhere in a data file's place: it is neither read nor
// written through.
TEST_P(PlantedDataFile, ALinkIsNeverFollowed) {
  const PlantedCase& c = GetParam();
  TempHome home;
  test::TempDir elsewhere;
  write_file(elsewhere / "target", "{}\n");
  const auto before = test::snapshot_tree(elsewhere.path());
  test::make_dirs(home.data_dir());
  const std::string path = home.data_dir() + "/" + c.file;
  ASSERT_EQ(::symlink((elsewhere / "target").c_str(), path.c_str()), 0);

  // The link points at a regular file and is no loop: ELOOP is also what open gives under
  // O_NOFOLLOW when the last part of the path is a link.
  EXPECT_EQ(c.use(),
            replace_path(c.expected, path) + "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(test::snapshot_tree(elsewhere.path()), before);
}

// A FIFO in a data file's place would block whoever opens it: it is refused at once.
TEST_P(PlantedDataFile, AFifoIsRefusedWithoutBlocking) {
  const PlantedCase& c = GetParam();
  TempHome home;
  test::make_dirs(home.data_dir());
  const std::string path = home.data_dir() + "/" + c.file;
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(c.use(), replace_path(c.expected, path) + "Invalid argument (os error 22)");
}

// The names become the last part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(State, PlantedDataFile, testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateData, ALockFileOfAnotherUserKeepsNobodyOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::pair<const char*, std::function<std::string()>> locks[] = {
      {"daongyeol.instance.lock",
       [] { return error_of(acquire_single_instance_lock(DataPaths::from_environment())); }},
      {"daongyeol.watch.lock",
       [] { return error_of(announce_watch_process(DataPaths::from_environment())); }},
  };
  for (const auto& [name, take] : locks) {
    TempHome home;
    const std::string path = home.data_dir() + "/" + name;
    write_file(path, "");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Root may open the file whatever its mode, so this refusal has to come from a check of the
    // owner.
    EXPECT_EQ(take(), "failed to open " + path + ": it belongs to another user");
  }
}

// Former data that is a link or a FIFO is left where it is: never followed, never waited on.
TEST(PrivateData, MigrationCopiesOnlyRegularFilesAndMakesThemPrivate) {
  TempHome home;
  test::TempDir elsewhere;
  write_file(elsewhere / "activity.jsonl", "secret\n");
  const std::string former = home.share() + "/com.daongyeol.app";
  write_file(former + "/settings.json", "{}\n");
  ::chmod((former + "/settings.json").c_str(), 0644);
  ASSERT_EQ(::symlink((elsewhere / "activity.jsonl").c_str(), (former + "/activity.jsonl").c_str()),
            0);
  // The second former folder offers a FIFO as its log and the first a link, so neither has a log
  // that may be copied and none must appear in the new folder.
  const std::string oldest = home.share() + "/com.ollan.nurimatch";
  test::make_dirs(oldest);
  ASSERT_EQ(::mkfifo((oldest + "/activity.jsonl").c_str(), 0600), 0);

  ASSERT_TRUE(migrate_legacy_app_data(DataPaths::from_environment()));
  EXPECT_EQ(test::read_file(home.data_dir() + "/settings.json"), "{}\n");
  // The copy is 0600 although its source was 0644: the old mode is not carried over.
  EXPECT_EQ(mode_of(home.data_dir() + "/settings.json"), 0600u);
  EXPECT_FALSE(exists(home.data_dir() + "/activity.jsonl"));
}

}  // namespace
}  // namespace daon::state
