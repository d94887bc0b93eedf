#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "engine/stop_signal.h"
#include "holder.h"

namespace daon::engine {
namespace {

using test::nfc;
using test::nfd;
using test::write_file;

std::string operator/(const std::string& base, const std::string& name) {
  return base + "/" + name;
}

// Folders of decomposed files, some with decomposed names and one with a decomposed subfolder;
// composed twins beside some files, and two spellings of one name in the first folder.
void make_tree(const std::string& root) {
  for (int folder = 0; folder < 6; ++folder) {
    const std::string name =
        folder % 2 == 0 ? "plain_" + std::to_string(folder) : nfd("폴더 ") + std::to_string(folder);
    const std::string path = root / name;
    for (int file = 0; file < 40; ++file) {
      write_file(path / nfd("기록 " + std::to_string(file) + ".txt"), name + std::to_string(file));
    }
    if (folder == 1) {
      for (int file = 0; file < 10; ++file) {
        write_file(path / nfd("하위") / nfd("사진 " + std::to_string(file) + ".jpg"), "jpg");
      }
    }
  }
  write_file(root / "plain_0" / nfc("기록 0.txt"), "twin");
  write_file(root / "plain_0" / (nfc("기") + nfd("록 1.txt")), "other spelling");
}

// What a run told, with the tree's root left out of the paths.
std::vector<std::string> told(const std::vector<RenameResult>& results, const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& result : results) {
    lines.push_back(result.original_path.substr(root.size()) + " -> " + result.final_name + " " +
                    std::string(text_of(result.status)) + " " + result.reason.value_or("") +
                    (result.collision ? " collision" : ""));
  }
  return lines;
}

enum class Order { plan, files_shuffled, folders_first };

std::vector<ScanTarget> in_order(std::vector<ScanTarget> targets, Order order) {
  auto is_folder = [](const ScanTarget& target) { return target.kind == EntryKind::directory; };
  if (order == Order::files_shuffled) {
    // The files of one folder end up far apart: several runs of them, in a changed order.
    auto folders = std::stable_partition(targets.begin(), targets.end(),
                                         [&](const ScanTarget& t) { return !is_folder(t); });
    std::shuffle(targets.begin(), folders, std::mt19937(7));
  } else if (order == Order::folders_first) {
    std::stable_partition(targets.begin(), targets.end(), is_folder);
  }
  return targets;
}

struct TreeRun {
  std::vector<RenameResult> results;
  std::vector<std::string> seen;  // what `after_each` saw, in its order
  bool on_callers_thread = true;
};

TreeRun run_tree(const std::string& root, Order order, size_t workers) {
  auto scanned = scan_directory(root, true);
  EXPECT_TRUE(scanned.has_value());
  std::vector<ScanTarget> targets = in_order(*scanned, order);
  // Names taken after the scan: the renames find them and pick free variants afresh.
  write_file(root / "plain_0" / nfc("기록 1.txt"), "came later");
  write_file(root / "plain_2" / nfc("기록 2.txt"), "came later");

  TreeRun run;
  RunControl control;
  control.changing_rounds = 0;
  control.workers = workers;
  const auto caller = std::this_thread::get_id();
  run.results = run_targets(
      targets, {0, true, false},
      [&](const RenameResult& result) {
        run.seen.push_back(result.original_path);
        run.on_callers_thread = run.on_callers_thread && std::this_thread::get_id() == caller;
      },
      control);
  return run;
}

class RenameWorkers : public testing::TestWithParam<Order> {};

// Workers must change nothing a run tells or leaves behind: the same results in the same order,
// told from the caller's thread, and a tree equal byte for byte.
TEST_P(RenameWorkers, RunAsOneThreadWould) {
  test::TempDir alone;
  test::TempDir shared;
  make_tree(alone.path());
  make_tree(shared.path());
  // A file another program holds open waits in both.
  test::Holder held_alone(alone.path() / "plain_4" / nfd("기록 5.txt"), test::Holder::How::open);
  test::Holder held_shared(shared.path() / "plain_4" / nfd("기록 5.txt"), test::Holder::How::open);

  const TreeRun one = run_tree(alone.path(), GetParam(), 0);
  const TreeRun four = run_tree(shared.path(), GetParam(), 4);

  EXPECT_EQ(told(four.results, shared.path()), told(one.results, alone.path()));
  EXPECT_EQ(test::snapshot_tree(shared.path()), test::snapshot_tree(alone.path()));
  std::vector<std::string> in_result_order;
  for (const auto& result : four.results) in_result_order.push_back(result.original_path);
  EXPECT_EQ(four.seen, in_result_order);
  EXPECT_TRUE(four.on_callers_thread);

  // The fixture holds what the workers must get right.
  auto count = [&](auto&& matches) {
    return std::count_if(four.results.begin(), four.results.end(), matches);
  };
  EXPECT_EQ(count([](const RenameResult& r) { return r.reason == "InUse"; }), 1);
  EXPECT_GE(count([](const RenameResult& r) { return r.status == RenameStatus::collision; }), 4);
  EXPECT_GE(count([](const RenameResult& r) { return r.kind == EntryKind::directory; }), 4);
}

INSTANTIATE_TEST_SUITE_P(Engine, RenameWorkers,
                         testing::Values(Order::plan, Order::files_shuffled, Order::folders_first),
                         [](const testing::TestParamInfo<Order>& info) {
                           switch (info.param) {
                             case Order::plan:
                               return "InPlanOrder";
                             case Order::files_shuffled:
                               return "WithTheFilesOfAFolderApart";
                             case Order::folders_first:
                               return "WithFoldersBeforeTheirContents";
                           }
                           return "";
                         });

// Every spelling of "기록장" but the composed one: each syllable whole, in letters, or (with a
// closing letter) its opening syllable and the closing letter apart.
std::vector<std::string> spellings_of_one_name() {
  std::vector<std::string> spellings{""};
  for (const std::string syllable : {"기", "록", "장"}) {
    const std::string letters = nfd(syllable);
    std::vector<std::string> forms{syllable, letters};
    if (letters.size() == 9) forms.push_back(nfc(letters.substr(0, 6)) + letters.substr(6));
    std::vector<std::string> longer;
    for (const auto& start : spellings) {
      for (const auto& form : forms) longer.push_back(start + form);
    }
    spellings = std::move(longer);
  }
  std::erase(spellings, nfc("기록장"));
  return spellings;
}

// Names planned for one folder rely on its renames coming one after another, in plan order: the
// spellings of one name, each renamed to a numbered name picked afresh, among the files of
// another folder, so that every worker's next file lies in the other folder from its last.
TEST(RenameWorkersOneFolder, RenamesItsFilesOneAfterAnother) {
  auto make = [](const std::string& root) {
    for (const auto& spelling : spellings_of_one_name())
      write_file(root / "a" / spelling, spelling);
    for (int file = 0; file < 17; ++file) {
      write_file(root / "b" / nfd("사진 " + std::to_string(file)), "b");
    }
  };
  auto run = [](const std::string& root, size_t workers) {
    auto targets = scan_directory(root, true);
    EXPECT_TRUE(targets.has_value());
    std::vector<ScanTarget> alternating;
    for (size_t index = 0; index < targets->size() / 2; ++index) {
      alternating.push_back((*targets)[index]);
      alternating.push_back((*targets)[index + targets->size() / 2]);
    }
    write_file(root / "a" / nfc("기록장"), "came later");
    RunControl control;
    control.workers = workers;
    return run_targets(alternating, {0, true, false}, {}, control);
  };
  test::TempDir alone;
  test::TempDir shared;
  make(alone.path());
  make(shared.path());
  ASSERT_EQ(spellings_of_one_name().size(), 17u);

  const auto one = run(alone.path(), 0);
  const auto four = run(shared.path(), 4);
  EXPECT_EQ(told(four, shared.path()), told(one, alone.path()));
  EXPECT_EQ(test::snapshot_tree(shared.path()), test::snapshot_tree(alone.path()));
  EXPECT_EQ(test::list_names(shared.path() / "a").size(), 18u);
}

// A stop ends the run at once, and every rename the workers made by then is told: the results
// name exactly the entries whose names changed on disk.
TEST(RenameWorkersStop, TellsOfEveryRenameMadeBeforeTheStop) {
  test::TempDir dir;
  std::set<std::string> decomposed;
  for (int folder = 0; folder < 8; ++folder) {
    for (int file = 0; file < 200; ++file) {
      const std::string path =
          dir.path() / ("f" + std::to_string(folder)) / nfd("문서 " + std::to_string(file));
      write_file(path, "x");
      decomposed.insert(path);
    }
  }
  auto targets = scan_directory(dir.path(), true);
  ASSERT_TRUE(targets.has_value());
  StopSignal stop;
  RunControl control;
  control.stop = &stop;
  control.workers = 4;
  size_t seen = 0;
  auto results = run_targets(
      *targets, {0, true, false},
      [&](const RenameResult&) {
        if (++seen == 100) stop.request();
      },
      control);

  EXPECT_GE(results.size(), 100u);
  std::set<std::string> told_renamed;
  for (const auto& result : results) {
    EXPECT_EQ(result.status, RenameStatus::success) << result.original_path;
    told_renamed.insert(result.original_path);
  }
  std::set<std::string> renamed_on_disk;
  for (const auto& path : decomposed) {
    if (!test::exists(path)) renamed_on_disk.insert(path);
  }
  EXPECT_EQ(told_renamed, renamed_on_disk);
}

}  // namespace
}  // namespace daon::engine
