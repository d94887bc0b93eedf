#include "watcher/linux/descriptor_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "watcher/folder_moves.h"

namespace daon::watcher {
namespace {

std::vector<WatchedFolder> folders_of(const DescriptorTable& table, int descriptor) {
  const auto* folders = table.folders_of(descriptor);
  return folders == nullptr ? std::vector<WatchedFolder>{} : *folders;
}

// Two overlapping registrations: /r (root 0) and /r/a (root 1), sharing the descriptors of /r/a
// and below; /r/ab is a sibling whose name starts like /r/a's.
DescriptorTable overlapping_table() {
  DescriptorTable table;
  table.add_root();
  table.add_root();
  table.attach(1, 0, "/r");
  table.attach(2, 0, "/r/a");
  table.attach(3, 0, "/r/a/b");
  table.attach(4, 0, "/r/ab");
  table.attach(2, 1, "/r/a");
  table.attach(3, 1, "/r/a/b");
  return table;
}

TEST(DescriptorTable, AFolderMovedWithinARegistrationKeepsItsDescriptorsAndNotItsNeighbours) {
  auto table = overlapping_table();
  table.rename_subtree(0, "/r/a", "/r/c");
  EXPECT_EQ(folders_of(table, 2), (std::vector<WatchedFolder>{{0, "/r/c"}, {1, "/r/a"}}));
  EXPECT_EQ(folders_of(table, 3), (std::vector<WatchedFolder>{{0, "/r/c/b"}, {1, "/r/a/b"}}));
  EXPECT_EQ(folders_of(table, 4), (std::vector<WatchedFolder>{{0, "/r/ab"}}));

  // The new paths are found again: detaching /r/c reaches what was moved there.
  EXPECT_TRUE(table.detach_subtree(0, "/r/c").empty()) << "root 1 still watches them";
  EXPECT_EQ(folders_of(table, 2), (std::vector<WatchedFolder>{{1, "/r/a"}}));
  EXPECT_EQ(table.size(), 4u);
}

TEST(DescriptorTable, DetachingEndsOnlyTheDescriptorsNoRegistrationUses) {
  auto table = overlapping_table();
  EXPECT_TRUE(table.detach_subtree(1, "/r/a").empty());
  EXPECT_EQ(table.detach_subtree(0, "/r/a"), (std::vector<int>{2, 3}));
  EXPECT_EQ(folders_of(table, 4), (std::vector<WatchedFolder>{{0, "/r/ab"}})) << "a sibling";
  EXPECT_EQ(table.size(), 2u);

  // Their last events are expected until the kernel ends the watches; a reused number is new.
  EXPECT_TRUE(table.is_retired(2));
  EXPECT_TRUE(table.is_retired(3));
  table.drop(2);
  EXPECT_FALSE(table.is_retired(2));
  table.attach(3, 0, "/r/d");
  EXPECT_FALSE(table.is_retired(3));
  EXPECT_EQ(folders_of(table, 3), (std::vector<WatchedFolder>{{0, "/r/d"}}));
}

TEST(DescriptorTable, AnEndedWatchIsForgottenInEveryRegistration) {
  auto table = overlapping_table();
  table.drop(2);
  EXPECT_EQ(table.folders_of(2), nullptr);
  EXPECT_FALSE(table.is_retired(2));
  // Its paths no longer lead to it: detaching below them finds only descriptor 3.
  EXPECT_EQ(table.detach_subtree(1, "/r/a"), std::vector<int>{});
  EXPECT_EQ(table.detach_subtree(0, "/r/a"), (std::vector<int>{3}));
}

TEST(DescriptorTable, AKnownDescriptorSeenAtANewPathMovesThere) {
  DescriptorTable table;
  table.add_root();
  table.attach(5, 0, "/r/old");
  table.attach(5, 0, "/r/new");
  EXPECT_EQ(folders_of(table, 5), (std::vector<WatchedFolder>{{0, "/r/new"}}));
  EXPECT_TRUE(table.detach_subtree(0, "/r/old").empty()) << "the old path leads nowhere";
  EXPECT_EQ(table.detach_subtree(0, "/r/new"), std::vector<int>{5});
}

TEST(PairFolderMove, PairsDepartureAndArrivalByRegistration) {
  const auto steps = pair_folder_move({{0, "/r/a"}, {1, "/s/a"}}, {{0, "/r/b"}, {2, "/t/b"}});
  EXPECT_EQ(steps.renamed, (std::vector<FolderMoveSteps::Renamed>{{0, "/r/a", "/r/b"}}));
  EXPECT_EQ(steps.departed, (std::vector<WatchedFolder>{{1, "/s/a"}}));
  EXPECT_EQ(steps.arrived, (std::vector<WatchedFolder>{{2, "/t/b"}}));

  const auto only_left = pair_folder_move({{0, "/r/a"}}, {});
  EXPECT_TRUE(only_left.renamed.empty());
  EXPECT_EQ(only_left.departed, (std::vector<WatchedFolder>{{0, "/r/a"}}));
  EXPECT_TRUE(only_left.arrived.empty());
}

}  // namespace
}  // namespace daon::watcher
