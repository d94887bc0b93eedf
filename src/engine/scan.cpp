#include "engine/scan.h"

#include <fmt/format.h>

#include <cstring>
#include <memory_resource>
#include <optional>

#include "engine/folder_names.h"
#include "engine/names.h"
#include "engine/scan_plan.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Folders whose contents belong to a tool or form one bundle are planned but never entered.
bool is_entered_folder(std::string_view name) {
  if (name == "node_modules" || name == ".git" || name.ends_with(".app")) return false;
  return !is_temporary_or_ignored_name(name);
}

// The taken names of one folder during the walk: its listing's valid UTF-8 names, and the final
// names already planned in it.
class WalkTakenNames {
 public:
  WalkTakenNames(const fs::CompactListing& listing, const std::vector<bool>& valid)
      : memory_(listing.entries().size() * 64 + 1024), names_(&memory_) {
    const auto& entries = listing.entries();
    names_.reserve(entries.size() * 2);
    for (size_t index = 0; index < entries.size(); ++index) {
      if (valid[index]) names_.insert(entries[index].name);
    }
  }
  const TakenNameViews& names() const { return names_; }
  void take(std::string_view name) {
    auto* kept = static_cast<char*>(memory_.allocate(name.size() + 1, 1));
    std::memcpy(kept, name.data(), name.size());
    names_.insert(std::string_view(kept, name.size()));
  }

 private:
  // Nodes and planned names of one folder, freed at once when its walk ends.
  std::pmr::monotonic_buffer_resource memory_;
  TakenNameViews names_;
};

void report(const SkipListener* listener, SkippedEntry::Why why, std::string path,
            std::string reason = {}) {
  if (listener && listener->skipped) {
    listener->skipped(SkippedEntry{why, std::move(path), std::move(reason)});
  }
}

// `depth` 0 is the folder the walk starts from.
Status walk(const std::string& folder, bool recursive, const PlanVisitor& visit,
            const SkipListener* listener, size_t depth) {
  auto listing = fs::read_compact_listing(folder);
  if (!listing) {
    if (depth > 0 && listener && listener->keep_going) {
      report(listener, SkippedEntry::Why::unreadable_folder, folder, listing.error().error.text());
      return {};
    }
    return fail(listing_error_text(folder, listing.error()));
  }

  // Built on the first name that may need composing: ASCII names are always NFC, so most folders
  // never need the set at all.
  std::optional<WalkTakenNames> taken;
  const auto& entries = listing->entries();
  std::vector<bool> valid(entries.size());
  for (size_t index = 0; index < entries.size(); ++index) {
    valid[index] = is_valid_utf8(entries[index].name);
  }

  for (size_t index = 0; index < entries.size(); ++index) {
    const fs::ListedName& entry = entries[index];
    fs::FileType type;
    if (entry.type) {
      type = *entry.type;
    } else {
      auto info = fs::stat_path(join_path(folder, entry.name), fs::Links::no_follow);
      if (!info) {
        return fail(fmt::format("failed to inspect {}: {}",
                                display_path(join_path(folder, entry.name)), info.error().text()));
      }
      type = info->type;
    }
    if (type == fs::FileType::symlink) continue;
    if (!valid[index]) {
      report(listener, SkippedEntry::Why::name_not_utf8, join_path(folder, entry.name));
      continue;
    }

    const bool is_folder = type == fs::FileType::directory;
    if (recursive && is_folder && is_entered_folder(entry.name)) {
      auto descended = walk(join_path(folder, entry.name), true, visit, listener, depth + 1);
      if (!descended) return descended;
    }
    if (!is_folder && type != fs::FileType::regular) continue;
    if (is_ascii(entry.name)) continue;
    // Most names that are not ASCII are composed already, and then need no plan.
    if (is_nfc(entry.name)) continue;

    if (!taken) taken.emplace(*listing, valid);
    NameAnalysis plan = create_rename_plan_in_listing(entry.name, taken->names());
    if (!plan.needs_rename) continue;
    visit(PlannedName{
        .is_folder = is_folder,
        .parent_path = folder,
        .original_name = entry.name,
        .normalized_name = plan.normalized_name,
        .final_name = plan.final_name,
        .collision = plan.collision,
    });
    taken->take(plan.final_name);
  }
  return {};
}

}  // namespace

ScanTarget to_scan_target(const PlannedName& planned) {
  return ScanTarget{
      .kind = planned.is_folder ? "directory" : "file",
      .path = join_path(planned.parent_path, planned.original_name),
      .parent_path = std::string(planned.parent_path),
      .original_name = std::string(planned.original_name),
      .normalized_name = std::string(planned.normalized_name),
      .final_name = std::string(planned.final_name),
      .collision = planned.collision,
  };
}

Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive) {
  return scan_directory(folder, recursive, SkipListener{});
}

Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive,
                                               const SkipListener& listener) {
  // Planned compactly first, so that the records are made once, in a vector of the right size.
  CompactScanPlan plan;
  auto walked = walk(
      folder, recursive, [&](const PlannedName& planned) { plan.add(planned); }, &listener, 0);
  if (!walked) return fail(std::move(walked.error()));
  std::vector<ScanTarget> targets;
  targets.reserve(plan.size());
  plan.for_each([&](const PlannedName& planned) { targets.push_back(to_scan_target(planned)); });
  return targets;
}

Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit) {
  return walk(folder, recursive, visit, nullptr, 0);
}

Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets) {
  return walk(
      folder, recursive,
      [&](const PlannedName& planned) { targets.push_back(to_scan_target(planned)); }, nullptr, 0);
}

}  // namespace daon::engine
