// The activity log on a small file system that runs full: entries that find no room are kept and
// written, in order, once there is room again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "state/activity_log.h"
#include "state/unwritten_log_lines.h"
#include "test_support.h"

namespace daon::state {
namespace {

using engine::RenameResult;
using test::result_named;

std::vector<RenameResult> results_named(const std::vector<std::string>& names) {
  std::vector<RenameResult> results;
  for (const auto& name : names) results.push_back(result_named(name));
  return results;
}

// Every valid entry of the log, oldest first.
std::vector<std::string> logged_names(const std::string& path) {
  auto entries = read_recent_logs(path, 1'000'000);
  EXPECT_TRUE(entries) << entries.error();
  std::vector<std::string> names;
  if (!entries) return names;
  for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
    names.push_back(entry->result.original_name);
  }
  return names;
}

std::string no_room(const std::string& kept) {
  return "failed to write log entry: No space left on device (os error 28); " + kept;
}

// A tmpfs of 1 MiB mounted on a folder of its own, and a file that takes up every page left.
class FullDiskLog : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_point_ = dir_ / "small";
    std::filesystem::create_directory(mount_point_);
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }

  std::string path() const { return mount_point_ + "/activity.jsonl"; }

  // A log of one entry, "a", followed by blank space up to one page less `room` bytes: the log's
  // last page has `room` bytes left once the disk is full.
  void write_log_with_room(size_t room) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_TRUE(append_rename_results(path(), {result_named("a")}));
    const std::string first = test::read_file(path());
    ASSERT_LT(first.size() + room + 1, page);
    test::write_file(path(), first + std::string(page - room - first.size() - 1, ' ') + "\n");
  }

  void fill() {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  void free_space() { std::filesystem::remove(filler()); }

  std::string filler() const { return mount_point_ + "/filler"; }

  test::TempDir dir_;
  std::string mount_point_;
  bool mounted_ = false;
};

TEST_F(FullDiskLog, EntriesWithoutRoomAreKeptAndWrittenInOrderWhenSpaceReturns) {
  struct Case {
    const char* what;
    size_t room;  // left in the log's last page when the disk is full
  };
  for (const Case& c : {Case{"no byte left", 0}, Case{"a line cut short", 100}}) {
    SCOPED_TRACE(c.what);
    write_log_with_room(c.room);
    fill();

    auto first = append_rename_results(path(), results_named({"b", "c"}));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), no_room("2 entries kept until space returns"));
    auto second = append_rename_results(path(), {result_named("d")});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), no_room("3 entries kept until space returns"));
    EXPECT_EQ(logged_names(path()), std::vector<std::string>{"a"});
    // A line cut short is cut back: the log ends on a whole line.
    const std::string full = test::read_file(path());
    EXPECT_EQ(full.back(), '\n');

    free_space();
    ASSERT_TRUE(append_rename_results(path(), {result_named("e")}));
    // The entry the cut line was is written again whole.
    EXPECT_EQ(logged_names(path()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    const std::string after = test::read_file(path());
    EXPECT_EQ(after.substr(0, full.size()), full);
    EXPECT_EQ(after.back(), '\n');
    std::filesystem::remove(path());
  }
}

// A write the full disk cuts inside a character would leave bytes that are not UTF-8: they are
// cut back under the log's lock, so that the log reads as before, and the entry goes again later.
TEST_F(FullDiskLog, AWriteCutShortIsCutBackToTheOldEnd) {
  std::string name;
  for (int i = 0; i < 60; ++i) name += "\xED\x95\x9C";  // 한
  for (size_t room : {100, 101, 102, 150, 151, 152}) {
    SCOPED_TRACE(room);
    write_log_with_room(room);
    const std::string before = test::read_file(path());
    fill();
    ASSERT_FALSE(append_rename_results(path(), {result_named(name)}));
    EXPECT_EQ(test::read_file(path()), before);
    EXPECT_EQ(logged_names(path()), std::vector<std::string>{"a"});

    free_space();
    ASSERT_TRUE(append_rename_results(path(), {}));
    EXPECT_EQ(logged_names(path()), (std::vector<std::string>{"a", name}));
    std::filesystem::remove(path());
  }
}

TEST_F(FullDiskLog, AnAppendWithNothingOfItsOwnWritesWhatWasKept) {
  write_log_with_room(0);
  fill();
  ASSERT_FALSE(append_rename_results(path(), {result_named("b")}));
  EXPECT_FALSE(append_rename_results(path(), {}));  // still no room
  EXPECT_TRUE(unwritten_log_lines().holds(path()));

  free_space();
  ASSERT_TRUE(append_rename_results(path(), {}));
  EXPECT_EQ(logged_names(path()), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(unwritten_log_lines().holds(path()));
  const std::string written = test::read_file(path());
  ASSERT_TRUE(append_rename_results(path(), {}));
  EXPECT_EQ(test::read_file(path()), written);
}

TEST_F(FullDiskLog, OnlyTheNewestEntriesAreKeptAndTheFailureSaysHowManyWereDropped) {
  write_log_with_room(0);
  fill();
  std::vector<std::string> names;
  for (size_t index = 0; index < kKeptUnwrittenLogLines + 5; ++index) {
    names.push_back("r" + std::to_string(index));
  }
  auto appended = append_rename_results(path(), results_named(names));
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), no_room(std::to_string(kKeptUnwrittenLogLines) +
                                      " entries kept until space returns, 5 older ones dropped"));
  auto more = append_rename_results(path(), {result_named("last")});
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), no_room(std::to_string(kKeptUnwrittenLogLines) +
                                  " entries kept until space returns, 1 older one dropped"));

  free_space();
  ASSERT_TRUE(append_rename_results(path(), {}));
  std::vector<std::string> expected{"a"};
  expected.insert(expected.end(), names.begin() + 6, names.end());
  expected.push_back("last");
  EXPECT_EQ(logged_names(path()), expected);
}

// Another write failure (here the process's file size limit) reports the system's text; what
// could not be written, kept lines included, is still written by the next append that can.
TEST_F(FullDiskLog, AnotherWriteFailureLosesNoKeptEntry) {
  write_log_with_room(0);
  fill();
  ASSERT_FALSE(append_rename_results(path(), {result_named("b")}));
  free_space();

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  limited.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path()));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto failed = append_rename_results(path(), {result_named("c")});
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to write log entry: File too large (os error 27)");

  ASSERT_TRUE(append_rename_results(path(), {result_named("d")}));
  EXPECT_EQ(logged_names(path()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace daon::state
