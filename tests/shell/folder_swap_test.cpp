#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/folder_swapper.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "common/unicode_forms.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using test::exists;
using test::nfd;

// Another program keeps swapping a folder of a saved tree for a link to a folder outside while
// the batch command and the tray's pass run; whatever the timing, nothing outside changes.
class FolderSwapRace : public test::CommandFixture {
 protected:
  FolderSwapRace() {
    for (int index = 0; index < 10; ++index) {
      names_.push_back("inner/가" + std::to_string(index) + ".txt");
    }
    names_.push_back("inner/sub/다.txt");
    for (const auto& name : names_) decomposed_.push_back(nfd(name));
    test::write_lookalike_files(outside_.path(), decomposed_, "outside");
    test::write_lookalike_files(tree_.path(), decomposed_, "inside!");
    outside_before_ = test::snapshot_tree(outside_.path());

    state::AppSettings settings;
    settings.watch_folders = {{tree_.path(), true, true}};
    settings.stabilization_wait_ms = 0;
    store_settings(settings);
  }

  // Runs `run` round after round while the folder is being swapped.
  template <class Run>
  void race(int rounds, Run run) {
    for (int round = 0; round < rounds; ++round) {
      Result<Json> answer;
      {
        test::FolderSwapper swapper(tree_ / "inner", outside_ / "inner");
        answer = run();
      }
      ASSERT_TRUE(answer || answer.error().find("inner") != std::string::npos) << answer.error();
      ASSERT_EQ(test::snapshot_tree(outside_.path()), outside_before_) << "round " << round;
      for (size_t index = 0; index < names_.size(); ++index) {
        if (exists(tree_ / names_[index])) {
          ASSERT_EQ(::rename((tree_ / names_[index]).c_str(), (tree_ / decomposed_[index]).c_str()),
                    0);
        }
      }
    }
  }

  test::TempDir tree_, outside_;
  std::vector<std::string> names_, decomposed_;
  std::map<std::string, std::string> outside_before_;
};

TEST_F(FolderSwapRace, TheBatchCommandNeverReachesOutsideTheFolder) {
  race(8, [&] {
    return invoke("normalize_folder", {{"path", tree_.path()}, {"stabilizationWaitMs", 0}});
  });
}

TEST_F(FolderSwapRace, TheTrayPassNeverReachesOutsideTheSavedFolders) {
  // Each pass waits the shortest stability wait the settings allow.
  race(5, [&] { return invoke("normalize_saved_folders"); });
}

}  // namespace
}  // namespace daon::shell
