#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.h"
#include "support/expected.h"
#include "support/fs.h"

namespace daon::watcher {

// Where a path lies among the watched folders: the deepest watched folder that holds it (or is
// it), and its components below that folder.
struct WatchedPlace {
  const state::WatchFolder* folder = nullptr;
  std::vector<std::string> below;
};
std::optional<WatchedPlace> locate(const std::vector<state::WatchFolder>& folders,
                                   const std::string& path);

// The reason given for a folder that is gone: the same word as a file that is gone.
inline constexpr std::string_view kMissingReason = "Missing";

// Opens `folder` from the watched folder that holds it, one component at a time, never following
// a symbolic link: a folder swapped for a link cannot lead a rename elsewhere. Fails with
// "Missing" when a component is gone, and with a text that says so when one is a link or no
// folder.
Result<fs::UniqueFd> open_in_watched_tree(const std::vector<state::WatchFolder>& folders,
                                          const std::string& folder);

}  // namespace daon::watcher
