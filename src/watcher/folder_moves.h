#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace daon::watcher {

// A folder as one registration watches it (`root` numbers the registrations).
struct WatchedFolder {
  size_t root = 0;
  std::string path;

  bool operator==(const WatchedFolder&) const = default;
};

// What a folder's move asks of the watches, registration by registration: where it left and
// arrived in the same registration its watches follow it; where it only left, they end; where it
// only arrived, it is watched and listed afresh.
struct FolderMoveSteps {
  struct Renamed {
    size_t root = 0;
    std::string from;
    std::string to;

    bool operator==(const Renamed&) const = default;
  };
  std::vector<Renamed> renamed;
  std::vector<WatchedFolder> departed;
  std::vector<WatchedFolder> arrived;
};

// Pairs the places a moved folder left (`from`) with those it arrived at (`to`), each holding at
// most one folder per registration.
FolderMoveSteps pair_folder_move(const std::vector<WatchedFolder>& from,
                                 const std::vector<WatchedFolder>& to);

}  // namespace daon::watcher
