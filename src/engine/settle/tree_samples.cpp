#include "engine/settle/tree_samples.h"

#include <vector>

#include "engine/settle/settle_age.h"

namespace daon::engine {

namespace {

// Trees deeper than this are examined down to this depth only.
constexpr size_t kDeepestLevel = 256;

const StabilityStatus kChanging{StabilityStatus::Kind::changing, {}};
const StabilityStatus kInUse{StabilityStatus::Kind::in_use, {}};

struct Level {
  fs::UniqueFd fd;
  FolderIdentity identity;
  fs::CompactListing listing;
  size_t next = 0;
};

enum class Step { go_on, descend, stop };

// Calls `visit(level, name, listed)` for every entry of the tree of the open folder `top`
// (examined as `top_info`), depth first with one open folder per level; `visit` tells whether
// to descend into the entry, a subfolder, or to end the walk. Subfolders that cannot be opened
// or listed are passed over; links are never followed.
template <class Visit>
void walk_tree(fs::UniqueFd top, const fs::FileStat& top_info, Visit&& visit) {
  std::vector<Level> levels;
  auto push = [&](fs::UniqueFd folder, const fs::FileStat& info) {
    auto listing = fs::read_compact_listing(folder.get());
    if (!listing) return;
    levels.push_back(
        Level{std::move(folder), FolderIdentity{info.device, info.inode}, std::move(*listing)});
  };
  push(std::move(top), top_info);
  std::string name;  // one buffer for every name of the walk
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.listing.entries().size()) {
      levels.pop_back();
      continue;
    }
    const fs::ListedName& listed = level.listing.entries()[level.next++];
    name.assign(listed.name);
    const Step step = visit(static_cast<const Level&>(level), name, listed);
    if (step == Step::stop) return;
    if (step != Step::descend || levels.size() >= kDeepestLevel) continue;
    auto opened = fs::open_listing_no_follow(level.fd.get(), name);
    if (!opened) continue;
    auto info = fs::stat_fd(opened->get());
    if (info) push(std::move(*opened), *info);
  }
}

}  // namespace

StabilityStatus TreeSamples::first_look(int parent, const std::string& name, const timespec& now,
                                        std::chrono::milliseconds wait,
                                        const TreeEntryListener& listener,
                                        const OpenObjects& open,
                                        std::chrono::milliseconds quiet_period) {
  // A run that saw no events counts an entry's own changes (a rename into place) as well.
  auto recent = [&](const fs::FileStat& info) {
    if (quiet_period.count() > 0) return touched_within(info, now, wait + quiet_period);
    return modified_within(info.modified, now, wait);
  };
  auto top = fs::open_listing_no_follow(parent, name);
  if (!top) return status_of(top.error());
  auto own = fs::stat_fd(top->get());
  if (!own) return status_of(own.error());
  if (open.contains(*own)) return kInUse;
  // A tree still changing is walked to its end all the same: something in use anywhere in it
  // tells more (the folder then holds back everything inside it).
  StabilityStatus status;
  if (recent(*own)) status = kChanging;
  walk_tree(std::move(*top), *own,
            [&](const Level& level, const std::string& entry_name, const fs::ListedName&) {
              auto info = fs::stat_at(level.fd.get(), entry_name, fs::Links::no_follow);
              if (!info) return Step::go_on;
              if (open.contains(*info)) {
                status = kInUse;
                return Step::stop;
              }
              if (recent(*info)) status = kChanging;
              if (info->type == fs::FileType::directory) return Step::descend;
              if (!status.is_stable()) return Step::go_on;
              first_.emplace(key_of(*info), sample_of(*info));
              if (listener) listener(TreeEntry{level.fd.get(), level.identity, entry_name, *info});
              return Step::go_on;
            });
  return status;
}

StabilityStatus TreeSamples::second_look(int parent, const std::string& name,
                                         std::chrono::milliseconds wait,
                                         const OpenObjects& open) const {
  auto top = fs::open_listing_no_follow(parent, name);
  if (!top) return status_of(top.error());
  auto own = fs::stat_fd(top->get());
  if (!own) return status_of(own.error());
  if (open.contains(*own)) return kInUse;
  StabilityStatus status;
  walk_tree(std::move(*top), *own,
            [&](const Level& level, const std::string& entry_name, const fs::ListedName& listed) {
              // A folder's own time does not count here: the listing's type is enough to descend,
              // and its file number (on the device of the folder listing it) whether a process
              // holds it or works in it.
              if (listed.type == fs::FileType::directory) {
                if (open.contains(level.identity.device, listed.inode)) {
                  status = kInUse;
                  return Step::stop;
                }
                return Step::descend;
              }
              auto info = fs::stat_at(level.fd.get(), entry_name, fs::Links::no_follow);
              if (!info) return Step::go_on;
              if (open.contains(*info)) {
                status = kInUse;
                return Step::stop;
              }
              if (info->type == fs::FileType::directory) return Step::descend;
              // An entry the first look did not meet arrived since: something is still at work
              // here.
              auto first = first_.find(key_of(*info));
              if (first == first_.end() ||
                  !judge_samples(first->second, sample_of(*info), wait).is_stable()) {
                status = kChanging;
                return Step::stop;
              }
              return Step::go_on;
            });
  return status;
}

}  // namespace daon::engine
