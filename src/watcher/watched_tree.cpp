/*
 * Ties a path to a watched folder and opens it there without letting a link lead away. The opener
 * first asks for the place of the path, then opens the watched folder and walks down the remaining
 * components, each relative to the folder opened before it.
 */
#include "watcher/watched_tree.h"

#include <algorithm>
#include <cerrno>

#include "support/path_text.h"

namespace daon::watcher {

// The result points into `folders`, so it must not outlive that list. With /a and /a/b watched,
// /a/b/c gives /a/b and {"c"}.
std::optional<WatchedPlace> locate(const std::vector<state::WatchFolder>& folders,
                                   const std::string& path) {
  const auto components = path_components(path);
  std::optional<WatchedPlace> found;
  size_t deepest = 0;
  for (const auto& folder : folders) {
    const auto base = path_components(folder.path);
    // Of two entries with equal depth the first one stays.
    if (base.empty() || base.size() > components.size() || (found && base.size() <= deepest)) {
      continue;
    }
    // Whole components are compared, so /a/b does not hold /a/bc.
    if (!std::equal(base.begin(), base.end(), components.begin())) continue;
    WatchedPlace place{&folder, {}};
    for (size_t index = base.size(); index < components.size(); ++index) {
      place.below.emplace_back(components[index]);
    }
    found = std::move(place);
    deepest = base.size();
  }
  return found;
}

Result<fs::UniqueFd> open_in_watched_tree(const std::vector<state::WatchFolder>& folders,
                                          const std::string& folder) {
  auto place = locate(folders, folder);
  if (!place) return fail("not inside a watched folder");
  // The watched folder itself is the one the user chose, wherever a link there leads.
  auto opened = fs::open_folder(place->folder->path);
  if (!opened) {
    if (opened.error().not_found()) return fail(std::string(kMissingReason));
    return fail(opened.error().text());
  }
  fs::UniqueFd current = std::move(*opened);
  for (const auto& component : place->below) {
    // Refusing links does not stop "..", which is a real folder entry leading upwards.
    if (component == "..") return fail("the path leaves the watched folder");
    auto next = fs::open_subfolder_no_follow(current.get(), component);
    if (!next) {
      if (next.error().code == ENOENT) return fail(std::string(kMissingReason));
      return fail("a folder on the way is a symbolic link or no folder: " + next.error().text());
    }
    current = std::move(*next);
  }
  return current;
}

}  // namespace daon::watcher
