// Changes of settings.json made at the same time by several processes and threads all stay.
#include "state/settings_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/file_helpers.h"
#include "state/settings.h"
#include "test_support.h"

namespace daon::state {
namespace {

// The paths are sorted because parallel writers finish in any order. A file that does not load is
// recorded as a failure and gives an empty list.
std::vector<std::string> saved_paths(const std::string& settings_file) {
  auto settings = load_settings_from_file(settings_file);
  EXPECT_TRUE(settings) << settings.error();
  std::vector<std::string> paths;
  if (settings) {
    for (const auto& folder : settings->watch_folders) paths.push_back(folder.path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Numbers start at 100 so that all have three digits and the list is already in sorted order, as
// saved_paths returns it; with plain numbers folder-10 would sort before folder-9. This holds for
// up to 900 folders.
std::vector<std::string> folders_named(const std::string& parent, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(parent + "/folder-" + std::to_string(100 + i));
    std::filesystem::create_directories(paths.back());
  }
  return paths;
}

TEST(SettingsLock, ParallelFolderAddsOfTheCommandLineAllStay) {
  test::TempHome home;
  const auto folders = folders_named(home.home(), 20);
  // All 20 processes are started before the first is waited for, so that their changes of the file
  // can overlap.
  std::vector<std::unique_ptr<test::ChildProcess>> adds;
  for (const auto& folder : folders) {
    adds.push_back(std::make_unique<test::ChildProcess>(
        std::vector<std::string>{DAON_CLI, "folders", "add", folder}));
  }
  for (auto& add : adds) {
    add->close_input();
    EXPECT_EQ(add->wait(), 0);
  }
  EXPECT_EQ(saved_paths(home.data_dir() + "/settings.json"), folders);
  struct stat info {};
  ASSERT_EQ(::lstat((home.data_dir() + "/settings.json.lock").c_str(), &info), 0);
  // The lock file stays behind after the last process has ended, and is private like the settings.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Threads of one process take turns as processes do, and a save inside a change takes the lock
// again without waiting for itself.
TEST(SettingsLock, ChangesOfParallelThreadsAllStay) {
  test::TempHome home;
  const std::string file = home.data_dir() + "/settings.json";
  const auto folders = folders_named(home.home(), 8);
  std::vector<std::thread> threads;
  for (const auto& folder : folders) {
    threads.emplace_back([&file, folder] {
      // The lock has to cover the load as well as the save: two threads that loaded the same list
      // would each save it with just their own folder added, and the later save would erase the
      // earlier one.
      auto lock = SettingsLock::acquire(file);
      ASSERT_TRUE(lock) << lock.error();
      auto settings = load_settings_from_file(file);
      ASSERT_TRUE(settings) << settings.error();
      // Giving up the processor between load and save invites the other threads in at the point
      // where a missing lock would lose a change.
      std::this_thread::yield();
      settings->watch_folders.push_back({folder, true, true});
      ASSERT_TRUE(save_settings_to_file(file, *settings));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(saved_paths(file), folders);
}

TEST(SettingsLock, ALockFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test::TempHome home;
  test::make_dirs(home.data_dir());
  const std::string lock = home.data_dir() + "/settings.json.lock";
  test::write_file(lock, "");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  auto saved = save_settings_to_file(home.data_dir() + "/settings.json", AppSettings{});
  ASSERT_FALSE(saved);
  // The lock file's path appears twice, as the save puts its own text in front of the error from
  // opening the lock.
  EXPECT_EQ(saved.error(), "failed to lock settings " + lock + ": failed to open " + lock +
                               ": it belongs to another user");
}

}  // namespace
}  // namespace daon::state
