#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/eventually.h"
#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "test_support.h"

namespace daon::watcher {
namespace {

using namespace std::chrono_literals;
using test::nfc;
using test::nfd;
using test::TempDir;

// Real programs at work in a folder the real `daongyeol-cli watch` watches (stability wait 1 s):
// whatever they write must be accepted, whatever they copy must arrive whole, and once they are
// done the names are composed.
class RealProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = state::DataPaths::from_environment().settings_file();
    ASSERT_TRUE(path);
    state::AppSettings settings;
    settings.watch_folders = {{dir.path(), true, true}};
    settings.stabilization_wait_ms = 1000;
    settings.auto_watch_enabled = true;
    ASSERT_TRUE(state::save_settings_to_file(*path, settings));
    watch.emplace(std::vector<std::string>{DAON_CLI_PATH, "watch"}, errors);
    ASSERT_TRUE(test::eventually([&] {
      return test::read_file(errors).find("watching 1 folder") != std::string::npos;
    })) << test::read_file(errors);
  }

  void TearDown() override {
    watch->send(SIGTERM);
    EXPECT_EQ(watch->wait(), 0);
  }

  // Every path below the watched folder, relative to it, sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      paths.push_back(entry.path().string().substr(dir.path().size() + 1));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Whether every name below the watched folder is composed, and none was numbered.
  bool all_composed() const {
    for (const auto& path : tree()) {
      if (path != nfc(path) || path.find("_1") != std::string::npos) return false;
    }
    return true;
  }

  // A Python program run to its end with `arguments`; its standard output, or a test failure.
  static std::string python(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"python3", "-c", program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto run = test::run_program(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  TempDir dir;
  TempDir scratch;
  std::string errors = scratch / "stderr.txt";
  std::optional<test::ChildProcess> watch;
};

// Household-accounts databases in decomposed folders, one with a rollback journal and one in WAL
// mode, kept at the same time: one insert every 5 s over a connection that stays open, then a
// transaction held open for 12 s. The databases, their journal, -wal and -shm files and their
// folders keep their names while the connections are open, so that every write lands.
TEST_F(RealProgramsTest, SqliteKeepsWritingThroughAnOpenConnection) {
  const std::string program = R"py(
import os, sqlite3, sys, threading, time
def keep_accounts(folder, mode, counts):
    os.makedirs(folder)
    con = sqlite3.connect(os.path.join(folder, sys.argv[3]), isolation_level=None,
                          check_same_thread=False)
    assert con.execute(f"pragma journal_mode={mode}").fetchone()[0] == mode
    con.execute("create table spend (n integer)")
    for n in range(3):
        con.execute("insert into spend values (?)", (n,))
        time.sleep(5)
    con.execute("begin")
    con.execute("insert into spend values (3)")
    time.sleep(12)
    con.execute("commit")
    counts[mode] = con.execute("select count(*) from spend").fetchone()[0]
    con.close()
counts = {}
threads = [threading.Thread(target=keep_accounts, args=(sys.argv[1], "delete", counts)),
           threading.Thread(target=keep_accounts, args=(sys.argv[2], "wal", counts))]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(counts["delete"], counts["wal"])
)py";
  EXPECT_EQ(python(program, {dir / nfd("가계부"), dir / nfd("장부"), nfd("가계부.db")}), "4 4\n");
  ASSERT_TRUE(test::eventually([&] { return all_composed(); })) << ::testing::PrintToString(tree());
  EXPECT_EQ(tree(), (std::vector<std::string>{nfc("가계부"), nfc("가계부/가계부.db"), nfc("장부"),
                                              nfc("장부/가계부.db")}));
  const std::string count = R"py(
import sqlite3, sys
print(*(sqlite3.connect(path).execute("select count(*) from spend").fetchone()[0]
        for path in sys.argv[1:]))
)py";
  EXPECT_EQ(python(count, {dir / nfc("가계부/가계부.db"), dir / nfc("장부/가계부.db")}), "4 4\n");
}

// A slow copy makes its folders first and fills them one after another: none is composed under
// it while it works, and afterwards the whole tree is.
TEST_F(RealProgramsTest, RsyncWithABandwidthLimitCopiesEveryFile) {
  TempDir source;
  std::mt19937 random(25);
  std::vector<std::string> expected{nfc("앨범")};
  for (int folder = 1; folder <= 6; ++folder) {
    const std::string name = "폴더" + std::to_string(folder);
    expected.push_back(nfc("앨범/" + name));
    for (int photo = 1; photo <= 5; ++photo) {
      const std::string file = name + "/사진" + std::to_string(photo) + ".jpg";
      std::string bytes(40 * 1024, '\0');
      for (auto& byte : bytes) byte = static_cast<char>(random());
      test::write_file(source / nfd("앨범/" + file), bytes);
      expected.push_back(nfc("앨범/" + file));
    }
  }
  std::sort(expected.begin(), expected.end());

  auto copy = test::run_program({"rsync", "-a", "--bwlimit=150", source / nfd("앨범"), dir.path()});
  EXPECT_EQ(copy.status, 0) << copy.err;
  ASSERT_TRUE(test::eventually([&] { return all_composed(); })) << ::testing::PrintToString(tree());
  EXPECT_EQ(tree(), expected);
  for (int folder = 1; folder <= 6; ++folder) {
    const std::string file = "폴더" + std::to_string(folder) + "/사진1.jpg";
    EXPECT_EQ(test::read_file(dir / nfc("앨범/" + file)), test::read_file(source / nfd("앨범/" + file)));
  }
}

// A clone of a repository with decomposed paths stays as git made it: the working tree is left
// alone (and said so once), so `git status` stays clean. Its own folder is the watched folder's
// entry and is composed once git is done.
TEST_F(RealProgramsTest, AGitCloneStaysClean) {
  TempDir origin;
  const std::vector<std::string> files = {nfd("문서/보고서.txt"), nfd("사진/여름.jpg"), nfd("메모.txt")};
  for (const auto& file : files) test::write_file(origin / file, "tracked " + file);
  auto git = [](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"git", "-c", "user.name=test", "-c", "user.email=test@example.com",
                                  "-c", "init.defaultBranch=main"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto run = test::run_program(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  git({"-C", origin.path(), "init", "-q"});
  git({"-C", origin.path(), "add", "."});
  git({"-C", origin.path(), "commit", "-q", "-m", "decomposed paths"});

  const std::string clone = dir / nfd("저장소");
  git({"clone", "-q", origin.path(), clone});
  ASSERT_TRUE(test::eventually([&] {
    return test::read_file(errors).find(": a git working tree") != std::string::npos;
  })) << test::read_file(errors);
  // A name beside the clone, composed once its own turn came, shows the clone's events were
  // handled too.
  test::write_file(dir / nfd("표시.txt"), "marker");
  ASSERT_TRUE(test::eventually([&] { return test::exists(dir / nfc("저장소")) && test::exists(dir / nfc("표시.txt")); }))
      << ::testing::PrintToString(tree());
  for (const auto& file : files) EXPECT_TRUE(test::exists(dir / nfc("저장소") + "/" + file)) << file;
  EXPECT_EQ(git({"-C", dir / nfc("저장소"), "status", "--porcelain"}), "");
}

// Programs that append to their logs by path (open, append, close) every 1.6 s while other names
// arrive: no log is split over a composed and a decomposed name, or numbered twins.
TEST_F(RealProgramsTest, AppendersByPathAmongOtherArrivalsKeepOneFileEach) {
  const std::string program = R"py(
import os, sys, threading, time, unicodedata
folder = sys.argv[1]
def nfd(text):
    return unicodedata.normalize("NFD", text)
def append(k):
    for round in range(8):
        with open(os.path.join(folder, nfd(f"기록{k}.log")), "a") as log:
            log.write(f"{round}\n")
        time.sleep(1.6)
writers = [threading.Thread(target=append, args=(k,)) for k in range(20)]
for writer in writers:
    writer.start()
for n in range(30):
    with open(os.path.join(folder, nfd(f"도착{n}.txt")), "w") as arrival:
        arrival.write("arrived")
    time.sleep(0.4)
for writer in writers:
    writer.join()
)py";
  python(program, {dir.path()});
  ASSERT_TRUE(test::eventually([&] { return all_composed(); })) << ::testing::PrintToString(tree());
  EXPECT_EQ(tree().size(), 50u) << ::testing::PrintToString(tree());
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(test::read_file(dir / nfc("기록" + std::to_string(k) + ".log")),
              "0\n1\n2\n3\n4\n5\n6\n7\n")
        << k;
  }
}

// A program working in a decomposed folder (its working folder there, writing by the folder's
// whole path now and then): the folder keeps its name until the program has left.
TEST_F(RealProgramsTest, AProgramsWorkingFolderKeepsItsName) {
  const std::string folder = dir / nfd("작업");
  test::write_file(folder + "/" + nfd("초안.txt"), "draft");
  const std::string program = R"py(
import os, sys, time
folder = sys.argv[1]
os.chdir(folder)
for n in range(2):
    with open(os.path.join(folder, f"step{n}.txt"), "w") as step:
        step.write("done")
    time.sleep(5.5)
)py";
  python(program, {folder});
  ASSERT_TRUE(test::eventually([&] { return all_composed(); })) << ::testing::PrintToString(tree());
  EXPECT_EQ(tree(), (std::vector<std::string>{nfc("작업"), nfc("작업/step0.txt"),
                                              nfc("작업/step1.txt"), nfc("작업/초안.txt")}));
}

}  // namespace
}  // namespace daon::watcher
