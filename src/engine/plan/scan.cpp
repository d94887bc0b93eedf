#include "engine/plan/scan.h"

#include <fmt/format.h>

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

// Walks the folder open (for listing) as `fd`, whose path is `folder`; `depth` 0 is the folder
// the walk starts from. Subfolders are opened from it by name, never through a link, so the walk
// stays inside the tree whatever is swapped in meanwhile.
Status walk(int fd, const std::string& folder, bool recursive, const PlanVisitor& visit,
            const SkipListener* listener, size_t depth) {
  if (listener && listener->stop && listener->stop->requested()) return {};
  auto listing = fs::read_compact_listing(fd);
  if (!listing) {
    if (depth > 0) return unreadable(folder, listing.error().error, false, listener);
    return fail(listing_error_text(folder, listing.error()));
  }

  // Built on the first name that needs composing: most folders never need the set at all.
  std::optional<WalkTakenNames> taken;
  std::optional<FolderIdentity> identity;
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
      report(listener, SkippedEntry::Why::name_not_utf8, join_path(folder, entry.name));
      continue;
    }

    const bool is_folder = type == fs::FileType::directory;
    if (recursive && is_folder && is_entered_folder(entry.name)) {
      const std::string path = join_path(folder, entry.name);
      name.assign(entry.name);
      auto sub = fs::open_listing_no_follow(fd, name);
      if (sub) {
        auto descended = walk(sub->get(), path, true, visit, listener, depth + 1);
        if (!descended) return descended;
      } else if (sub.error().code != ELOOP && sub.error().code != ENOTDIR) {
        // A folder that became a link or a file since the listing is no folder to enter.
        auto skipped = unreadable(path, sub.error(), true, listener);
        if (!skipped) return skipped;
      }
    }
    if (!is_folder && type != fs::FileType::regular) continue;
    if (classes[index] != NameClass::decomposed) continue;

    if (!taken) {
      auto self = fs::stat_fd(fd);
      if (!self) {
        return fail(
            fmt::format("failed to inspect {}: {}", display_path(folder), self.error().text()));
      }
      identity = FolderIdentity{self->device, self->inode};
      taken.emplace(*listing, classes);
    }
    NameAnalysis plan = create_rename_plan_in_listing(
        entry.name, [&](std::string_view name) { return taken->contains(name); });
    if (!plan.needs_rename) continue;
    visit(PlannedName{
        .is_folder = is_folder,
        .parent_path = folder,
        .original_name = entry.name,
        .normalized_name = plan.normalized_name,
        .final_name = plan.final_name,
        .collision = plan.collision,
        .parent_identity = identity,
    });
    taken->take(plan.final_name);
  }
  return {};
}

Status walk(const std::string& folder, bool recursive, const PlanVisitor& visit,
            const SkipListener* listener) {
  // The folder the user chose is opened as named; nothing below it is reached through a link.
  auto root = fs::open_listing(listing_path(folder));
  if (!root) return fail(listing_error_text(folder, fs::ListingError{root.error(), true}));
  return walk(root->get(), folder, recursive, visit, listener, 0);
}

}  // namespace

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

Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets) {
  return walk(
      folder, recursive,
      [&](const PlannedName& planned) { targets.push_back(to_scan_target(planned)); }, nullptr);
}

}  // namespace daon::engine
