/*
 * Compares where a moved folder was with where it is now, matching the two sides by registration
 * number alone.
 */
#include "watcher/folder_moves.h"

#include <algorithm>

namespace daon::watcher {

namespace {

// The answer points into `folders`, so it holds only while that vector is unchanged.
const WatchedFolder* find_root(const std::vector<WatchedFolder>& folders, size_t root) {
  auto found = std::find_if(folders.begin(), folders.end(),
                            [&](const WatchedFolder& folder) { return folder.root == root; });
  return found == folders.end() ? nullptr : &*found;
}

}  // namespace

// With registrations 0 and 1 in `from` and 1 and 2 in `to`, 1 is renamed, 0 has departed and 2 has
// arrived.
FolderMoveSteps pair_folder_move(const std::vector<WatchedFolder>& from,
                                 const std::vector<WatchedFolder>& to) {
  FolderMoveSteps steps;
  for (const auto& moved : from) {
    if (const auto* arrival = find_root(to, moved.root)) {
      steps.renamed.push_back({moved.root, moved.path, arrival->path});
    } else {
      steps.departed.push_back(moved);
    }
  }
  for (const auto& arrival : to) {
    if (find_root(from, arrival.root) == nullptr) steps.arrived.push_back(arrival);
  }
  return steps;
}

}  // namespace daon::watcher
