/*
 * Checks how saved folders are reported: listable, missing, unreadable or too slow to answer. The
 * command tests use real folders in a temporary home and look at the JSON. The last test calls
 * check_folders directly with a check that blocks on one path, to show that a hanging folder
 * neither delays the answer past its limit nor is asked again while it hangs. It then lets the
 * check go and expects the folder to become listable again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/file_helpers.h"
#include "shell/folder_probe.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

class FolderStateCommands : public test::CommandFixture {};

TEST_F(FolderStateCommands, EachSavedFolderIsReportedListableMissingOrUnreadable) {
  const std::string root = home.root();
  test::make_dirs(root + "/there");
  test::make_dirs(root + "/locked");
  // A plain file at a saved path is reported as missing, the same as a path where nothing exists.
  test::write_file(root + "/a file", "not a folder");
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  state::AppSettings settings;
  // The two flags vary between entries, yet all four folders are reported, in the order in which
  // they were saved.
  settings.watch_folders = {{root + "/there", true, true},
                            {root + "/gone", true, true},
                            {root + "/a file", false, true},
                            {root + "/locked", true, false}};
  store_settings(settings);

  // Root lists any folder whatever its mode.
  const Json locked = ::geteuid() == 0 ? Json(nullptr) : Json("unreadable");
  EXPECT_EQ(invoke("saved_folder_states"),
            Json::array({Json{{"path", root + "/there"}, {"problem", nullptr}},
                         Json{{"path", root + "/gone"}, {"problem", "missing"}},
                         Json{{"path", root + "/a file"}, {"problem", "missing"}},
                         Json{{"path", root + "/locked"}, {"problem", locked}}}));
  ::chmod((root + "/locked").c_str(), 0700);
}

TEST_F(FolderStateCommands, NoSettingsFileMeansNoFolders) {
  EXPECT_EQ(invoke("saved_folder_states"), Json::array());
}

// A share whose server is away never answers; the test plays it with a check that waits until
// the test lets it go.
class HangingCheck {
 public:
  FolderProblem operator()(const std::string& path) {
    // Counted before the wait, so a call that hangs is included in the total.
    ++calls;
    if (path != "/hung") return path == "/gone" ? FolderProblem::missing : FolderProblem::none;
    std::unique_lock lock(mutex_);
    // The condition guards against stray wakeups and lets a call that comes after release go
    // through at once.
    released_.wait(lock, [&] { return free_; });
    return FolderProblem::none;
  }
  void release() {
    // Setting the flag under the mutex keeps a waiter from missing it between testing the
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    free_ = true;
    released_.notify_all();
  }
  // Atomic because a hanging check still runs on another thread while the test reads the count.
  std::atomic<int> calls = 0;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

TEST(FolderChecks, AFolderThatDoesNotAnswerInTimeIsUnresponsiveAndIsNotAskedAgainWhileItHangs) {
  // Shared ownership keeps the mutex and the flag alive for a check that is still running after
  // check_folders has returned.
  auto hanging = std::make_shared<HangingCheck>();
  FolderCheck check = [hanging](const std::string& path) { return (*hanging)(path); };
  const std::vector<std::string> paths = {"/there", "/hung", "/gone"};
  using Problems = std::vector<FolderProblem>;
  const Problems expected = {FolderProblem::none, FolderProblem::unresponsive,
                             FolderProblem::missing};

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(check_folders(paths, check, std::chrono::milliseconds(300)), expected);
  // Real time is the behaviour here: the answer comes at the limit, not when the folder answers.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // Each of the three paths was asked once, the hanging one included.
  EXPECT_EQ(hanging->calls, 3);

  EXPECT_EQ(check_folders(paths, check, std::chrono::milliseconds(300)), expected);
  // The second round adds two calls, for "/there" and "/gone", so the total goes from 3 to 5.
  EXPECT_EQ(hanging->calls, 5) << "the hanging folder is not asked again while it hangs";

  hanging->release();
  const Problems answered = {FolderProblem::none, FolderProblem::none, FolderProblem::missing};
  // The released check needs a moment to finish, and until then the folder may still be reported
  // as unresponsive. The loop therefore tries again, sleeping up to 600 times 100 ms, about a
  // minute, and returns at the first full match. The limit of 10 seconds keeps a slow machine from
  // looking like a hanging folder.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (check_folders(paths, check, std::chrono::seconds(10)) == answered) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the folder that answered again was never reported listable";
}

}  // namespace
}  // namespace daon::shell
