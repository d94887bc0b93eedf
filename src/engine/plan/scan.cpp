#include "engine/plan/scan.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <unordered_set>

#include "engine/plan/folder_names.h"
#include "engine/plan/names.h"
#include "engine/plan/scan_plan.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

// Folders whose contents belong to a tool or form one bundle are planned but never entered.
bool is_entered_folder(std::string_view name) {
  if (name == "node_modules" || name == ".git" || name.ends_with(".app")) return false;
  return !is_temporary_or_ignored_name(name);
}

// What the walk needs to know of a listed name before anything else. ASCII names are composed
// too, and so are most others.
enum class NameClass : uint8_t { ascii, composed, decomposed, not_utf8 };

NameClass class_of(std::string_view name) {
  if (is_ascii(name)) return NameClass::ascii;
  if (!is_valid_utf8(name)) return NameClass::not_utf8;
  return is_nfc(name) ? NameClass::composed : NameClass::decomposed;
}

// The taken names of one folder during the walk, as far as a planned name can meet them: a
// planned name is composed, so it can only equal a composed name of the listing, and when it is
// not ASCII, only one that is not ASCII either. The listing's ASCII names join the set once an
// ASCII name is asked about; the final names planned in the folder are taken as they come.
class WalkTakenNames {
 public:
  WalkTakenNames(const fs::CompactListing& listing, const std::vector<NameClass>& classes)
      : listing_(listing),
        classes_(classes),
        memory_(classes.size() * 64 + 1024),
        names_(&memory_) {
    add_listed(NameClass::composed);
  }
  bool contains(std::string_view name) {
    if (!ascii_added_ && is_ascii(name)) {
      add_listed(NameClass::ascii);
      ascii_added_ = true;
    }
    return names_.contains(name);
  }
  void take(std::string_view name) {
    auto* kept = static_cast<char*>(memory_.allocate(name.size() + 1, 1));
    std::memcpy(kept, name.data(), name.size());
    names_.insert(std::string_view(kept, name.size()));
  }

 private:
  void add_listed(NameClass wanted) {
    const auto& entries = listing_.entries();
    for (size_t index = 0; index < entries.size(); ++index) {
      if (classes_[index] == wanted) names_.insert(entries[index].name);
    }
  }

  const fs::CompactListing& listing_;
  const std::vector<NameClass>& classes_;
  bool ascii_added_ = false;
  // Nodes and planned names of one folder, freed at once when its walk ends.
  std::pmr::monotonic_buffer_resource memory_;
  std::pmr::unordered_set<std::string_view> names_;
};

// Folders deeper than this below the walk's own are not entered, and those at this depth keep
// open only this many levels at once.
constexpr size_t kDeepestFolder = 4096;
constexpr size_t kOpenLevels = 64;

void report(const SkipListener* listener, SkippedEntry::Why why, std::string path,
            std::string reason = {}) {
  if (listener && listener->skipped) {
    listener->skipped(SkippedEntry{why, std::move(path), std::move(reason)});
  }
}

// A subfolder that cannot be walked: passed over when the walk goes on past such folders, else
// the walk's error.
Status unreadable(const std::string& path, const fs::SysError& error, bool at_open,
                  const SkipListener* listener) {
  if (listener && listener->keep_going) {
    report(listener, SkippedEntry::Why::unreadable_folder, path, error.text());
    return {};
  }
  return fail(listing_error_text(path, fs::ListingError{error, at_open}));
}

// The markers of a version-controlled working tree, and the reason a tree with one is skipped.
struct WorkingTreeMarker {
  std::string_view entry;
  std::string_view reason;
};
constexpr std::array<WorkingTreeMarker, 3> kWorkingTreeMarkers = {{
    {".git", "a git working tree"},
    {".hg", "a Mercurial working tree"},
    {".svn", "a Subversion working tree"},
}};

// Why the open folder `folder` is a working tree, when it has a marker entry.
std::optional<std::string_view> marked_working_tree(int folder) {
  for (const auto& marker : kWorkingTreeMarkers) {
    if (fs::stat_at(folder, std::string(marker.entry), fs::Links::no_follow)) return marker.reason;
  }
  return std::nullopt;
}

// Why a listed folder is a working tree, when it is one.
std::optional<std::string_view> working_tree_reason(const fs::CompactListing& listing) {
  for (const fs::ListedName& entry : listing.entries()) {
    if (entry.name.size() > 4 || !entry.name.starts_with('.')) continue;
    for (const auto& marker : kWorkingTreeMarkers) {
      if (entry.name == marker.entry) return marker.reason;
    }
  }
  return std::nullopt;
}

// Why the open folder `folder` lies inside a working tree, when a folder above it, up to the file
// system's root, has a marker entry (a link named so counts as well, as the version control
// system would follow it). A folder above that cannot be reached ends the search.
std::optional<std::string_view> working_tree_above(int folder) {
  auto at = fs::stat_fd(folder);
  if (!at) return std::nullopt;
  auto current = fs::open_subfolder_no_follow(folder, "..");
  while (current) {
    auto above = fs::stat_fd(current->get());
    if (!above || above->same_object(*at)) return std::nullopt;  // the root is its own parent
    if (auto reason = marked_working_tree(current->get())) return reason;
    at = above;
    current = fs::open_subfolder_no_follow(current->get(), "..");
  }
  return std::nullopt;
}

// A subfolder to enter once the folder's own names are planned, with its own planned rename,
// which comes after its contents.
struct Subfolder {
  std::string name;
  bool planned = false;
  bool collision = false;
  std::string names;  // the planned normalized name, then the final name
  size_t normalized_size = 0;
};

// One folder of the walk. Only the deepest levels keep their folder open; the others are opened
// again on the way back up.
struct Level {
  fs::UniqueFd fd;
  // Examined when first needed: a name planned in it, or its descriptor closed.
  std::optional<FolderIdentity> identity;
  size_t path_size = 0;  // the folder's path is the walk's path buffer cut to this size
  std::vector<Subfolder> subfolders;
  size_t next = 0;
};

class TreeWalk {
 public:
  TreeWalk(bool recursive, const PlanVisitor& visit, const SkipListener* listener)
      : recursive_(recursive), visit_(visit), listener_(listener) {}

  Status run(fs::UniqueFd root, const std::string& folder);

 private:
  // Lists the folder open as `fd`, whose path is the path buffer, plans its own names, and
  // pushes it with its subfolders to enter (false: passed over, see plan_names). The listing is
  // freed before anything is entered.
  Result<bool> enter(fs::UniqueFd fd);
  // Plans the folder's own names and lists its subfolders to enter in `level`; false when the
  // folder is passed over (it cannot be read and the walk goes on, or it is a working tree).
  Result<bool> plan_names(int fd, Level& level);
  // The subfolder `name` of the top level, opened; nothing when it was passed over.
  Result<std::optional<fs::UniqueFd>> open_subfolder(const std::string& name);
  // Reopens the folder of the top level when the walk comes back up to it.
  bool reopen_top(int child);
  void emit_subfolder_plan(const Subfolder& subfolder);
  // Examines the folder of `level`, open as `fd`, unless it is known already.
  Status identify(int fd, Level& level) const;
  std::string_view path() const { return path_; }
  bool stopped() const { return listener_ && listener_->stop && listener_->stop->requested(); }

  bool recursive_;
  const PlanVisitor& visit_;
  const SkipListener* listener_;
  std::string path_;
  std::vector<Level> levels_;
};

Status TreeWalk::run(fs::UniqueFd root, const std::string& folder) {
  path_ = folder;
  if (stopped()) return {};
  if (auto entered = enter(std::move(root)); !entered) return fail(std::move(entered.error()));
  while (!levels_.empty()) {
    if (stopped()) return {};
    Level& level = levels_.back();
    if (level.next == level.subfolders.size()) {
      fs::UniqueFd child = std::move(level.fd);
      levels_.pop_back();
      if (levels_.empty()) break;
      path_.resize(levels_.back().path_size);
      if (!levels_.back().fd && !reopen_top(child.get())) {
        // The folder moved away meanwhile: what is left of it cannot be reached safely. Told
        // once, for the deepest folder lost; those above it are lost with it.
        if (child) {
          report(listener_, SkippedEntry::Why::unreadable_folder, std::string(path()),
                 "the folder moved during the scan");
        }
        levels_.back().next = levels_.back().subfolders.size();
        continue;
      }
      Level& parent = levels_.back();
      emit_subfolder_plan(parent.subfolders[parent.next - 1]);
      continue;
    }
    Subfolder& subfolder = level.subfolders[level.next++];
    auto opened = open_subfolder(subfolder.name);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) {
      emit_subfolder_plan(subfolder);
      continue;
    }
    path_.resize(level.path_size);
    const JoinedPathParts parts = join_path_parts(path_, subfolder.name);
    if (parts.slash) path_ += '/';
    path_ += subfolder.name;
    if (listener_ && listener_->not_entered && listener_->not_entered(path())) {
      path_.resize(level.path_size);
      emit_subfolder_plan(subfolder);
      continue;
    }
    if (levels_.size() > kDeepestFolder) {
      report(listener_, SkippedEntry::Why::too_deep, std::string(path()),
             fmt::format("deeper than {} folders", kDeepestFolder));
      path_.resize(level.path_size);
      continue;
    }
    auto entered = enter(std::move(**opened));
    if (!entered) return fail(std::move(entered.error()));
    if (!*entered) {
      // Passed over (a working tree, or unreadable with the walk going on): its own name is
      // planned all the same.
      path_.resize(level.path_size);
      emit_subfolder_plan(subfolder);
    }
  }
  return {};
}

Result<std::optional<fs::UniqueFd>> TreeWalk::open_subfolder(const std::string& name) {
  const Level& level = levels_.back();
  auto sub = fs::open_listing_no_follow(level.fd.get(), name);
  if (sub) return std::optional<fs::UniqueFd>(std::move(*sub));
  // A folder that became a link or a file since the listing is no folder to enter.
  if (sub.error().code == ELOOP || sub.error().code == ENOTDIR) return std::nullopt;
  auto skipped = unreadable(join_path(std::string(path_.data(), level.path_size), name),
                            sub.error(), true, listener_);
  if (!skipped) return fail(std::move(skipped.error()));
  return std::nullopt;
}

bool TreeWalk::reopen_top(int child) {
  if (child < 0) return false;
  Level& level = levels_.back();
  // The way up is one step: the child's parent, confirmed to be the folder that was listed.
  auto parent = fs::open_listing_no_follow(child, "..");
  if (!parent) return false;
  auto info = fs::stat_fd(parent->get());
  if (!info || FolderIdentity{info->device, info->inode} != level.identity) return false;
  level.fd = std::move(*parent);
  return true;
}

void TreeWalk::emit_subfolder_plan(const Subfolder& subfolder) {
  if (!subfolder.planned) return;
  const std::string_view names = subfolder.names;
  visit_(PlannedName{
      .is_folder = true,
      .parent_path = path(),
      .original_name = subfolder.name,
      .normalized_name = names.substr(0, subfolder.normalized_size),
      .final_name = names.substr(subfolder.normalized_size),
      .collision = subfolder.collision,
      .parent_identity = levels_.back().identity,
  });
}

Result<bool> TreeWalk::enter(fs::UniqueFd fd) {
  Level level;
  level.path_size = path_.size();
  auto planned = plan_names(fd.get(), level);
  if (!planned || !*planned) return planned;
  level.fd = std::move(fd);
  levels_.push_back(std::move(level));
  // Only the deepest levels keep their folder open, so that a deep tree does not run out of
  // descriptors; the others are opened again from their child on the way back, and known then
  // by what they are now.
  if (levels_.size() > kOpenLevels) {
    Level& closing = levels_[levels_.size() - kOpenLevels - 1];
    auto known = identify(closing.fd.get(), closing);
    if (!known) return fail(std::move(known.error()));
    closing.fd.reset();
  }
  return true;
}

Status TreeWalk::identify(int fd, Level& level) const {
  if (level.identity) return {};
  auto self = fs::stat_fd(fd);
  if (!self) {
    return fail(fmt::format("failed to inspect {}: {}",
                            display_path(std::string_view(path_).substr(0, level.path_size)),
                            self.error().text()));
  }
  level.identity = FolderIdentity{self->device, self->inode};
  return {};
}

Result<bool> TreeWalk::plan_names(int fd, Level& level) {
  const std::string folder(path());
  auto listing = fs::read_compact_listing(fd);
  if (!listing) {
    if (!levels_.empty()) {
      auto skipped = unreadable(folder, listing.error().error, false, listener_);
      if (!skipped) return fail(std::move(skipped.error()));
      return false;
    }
    return fail(listing_error_text(folder, listing.error()));
  }
  if (auto reason = working_tree_reason(*listing)) {
    // Renaming what a version control system tracks would corrupt its state.
    report(listener_, SkippedEntry::Why::working_tree, folder, std::string(*reason));
    return false;
  }

  // Built on the first name that needs composing: most folders never need the set at all.
  std::optional<WalkTakenNames> taken;
  const auto& entries = listing->entries();
  std::vector<NameClass> classes(entries.size());
  for (size_t index = 0; index < entries.size(); ++index) {
    classes[index] = class_of(entries[index].name);
  }

  std::string name;
  for (size_t index = 0; index < entries.size(); ++index) {
    const fs::ListedName& entry = entries[index];
    fs::FileType type;
    if (entry.type) {
      type = *entry.type;
    } else {
      name.assign(entry.name);
      auto info = fs::stat_at(fd, name, fs::Links::no_follow);
      if (!info) {
        return fail(fmt::format("failed to inspect {}: {}",
                                display_path(join_path(folder, entry.name)), info.error().text()));
      }
      type = info->type;
    }
    if (type == fs::FileType::symlink) continue;
    if (classes[index] == NameClass::not_utf8) {
      report(listener_, SkippedEntry::Why::name_not_utf8, join_path(folder, entry.name));
      continue;
    }

    const bool is_folder = type == fs::FileType::directory;
    if (!is_folder && type != fs::FileType::regular) continue;
    const bool entered = recursive_ && is_folder && is_entered_folder(entry.name);
    std::optional<NameAnalysis> plan;
    if (classes[index] == NameClass::decomposed) {
      if (auto known = identify(fd, level); !known) return fail(std::move(known.error()));
      if (is_temporary_or_ignored_name(entry.name)) {
        report(listener_, SkippedEntry::Why::left_alone, join_path(folder, entry.name));
      }
      if (!taken) taken.emplace(*listing, classes);
      NameAnalysis analysis = create_rename_plan_in_listing(
          entry.name, [&](std::string_view candidate) { return taken->contains(candidate); });
      if (analysis.needs_rename) {
        taken->take(analysis.final_name);
        plan = std::move(analysis);
      }
    }
    if (entered) {
      // Entered once this folder's own names are planned; its own rename follows its contents.
      Subfolder& subfolder = level.subfolders.emplace_back();
      subfolder.name.assign(entry.name);
      if (plan) {
        subfolder.planned = true;
        subfolder.collision = plan->collision;
        subfolder.normalized_size = plan->normalized_name.size();
        subfolder.names = plan->normalized_name + plan->final_name;
      }
      continue;
    }
    if (!plan) continue;
    visit_(PlannedName{
        .is_folder = is_folder,
        .parent_path = folder,
        .original_name = entry.name,
        .normalized_name = plan->normalized_name,
        .final_name = plan->final_name,
        .collision = plan->collision,
        .parent_identity = level.identity,
    });
  }
  // The listing is freed here, before any subfolder is entered: a deep tree holds one listing at
  // a time, and only the names of the subfolders still to enter.
  return true;
}

Status walk(const std::string& folder, bool recursive, const PlanVisitor& visit,
            const SkipListener* listener) {
  // The folder the user chose is opened as named; nothing below it is reached through a link.
  auto root = fs::open_listing(listing_path(folder));
  if (!root) return fail(listing_error_text(folder, fs::ListingError{root.error(), true}));
  // A folder inside a working tree is part of it: none of its entries are planned either.
  if (auto reason = working_tree_above(root->get())) {
    report(listener, SkippedEntry::Why::working_tree, folder, std::string(*reason));
    return {};
  }
  return TreeWalk(recursive, visit, listener).run(std::move(*root), folder);
}

}  // namespace

std::optional<std::string_view> working_tree_at(const std::string& folder) {
  auto opened = fs::open_folder(folder);
  if (!opened) return std::nullopt;
  return marked_working_tree(opened->get());
}

Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive) {
  return scan_directory(folder, recursive, SkipListener{});
}

Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive,
                                               const SkipListener& listener) {
  // Planned compactly first, so that the records are made once, in a vector of the right size.
  CompactScanPlan plan;
  auto walked = walk(
      folder, recursive, [&](const PlannedName& planned) { plan.add(planned); }, &listener);
  if (!walked) return fail(std::move(walked.error()));
  std::vector<ScanTarget> targets;
  targets.reserve(plan.size());
  plan.for_each([&](const PlannedName& planned) { targets.push_back(to_scan_target(planned)); });
  return targets;
}

Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit) {
  return walk(folder, recursive, visit, nullptr);
}

Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit,
                      const SkipListener& listener) {
  return walk(folder, recursive, visit, &listener);
}

Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets) {
  return walk(
      folder, recursive,
      [&](const PlannedName& planned) { targets.push_back(to_scan_target(planned)); }, nullptr);
}

}  // namespace daon::engine
