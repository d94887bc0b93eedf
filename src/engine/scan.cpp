#include "engine/scan.h"

#include <optional>

#include <fmt/format.h>

#include "engine/folder_names.h"
#include "engine/names.h"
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

}  // namespace

Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive) {
  std::vector<ScanTarget> targets;
  auto walked = walk_directory(folder, recursive, targets);
  if (!walked) return fail(std::move(walked.error()));
  return targets;
}

Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets) {
  auto listing = fs::list_directory(folder);
  if (!listing) return fail(listing_error_text(folder, listing.error()));

  // Built on the first name that may need composing: ASCII names are always NFC, so most folders
  // never need the set at all.
  std::optional<TakenNames> taken;

  for (const auto& entry : *listing) {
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
    if (!is_valid_utf8(entry.name)) continue;

    const bool is_folder = type == fs::FileType::directory;
    if (recursive && is_folder && is_entered_folder(entry.name)) {
      auto descended = walk_directory(join_path(folder, entry.name), true, targets);
      if (!descended) return descended;
    }
    if (!is_folder && type != fs::FileType::regular) continue;
    if (is_ascii(entry.name)) continue;

    if (!taken) taken = taken_names_of(*listing);
    NameAnalysis plan = create_rename_plan(entry.name, *taken);
    if (!plan.needs_rename) continue;
    taken->insert(plan.final_name);
    targets.push_back(ScanTarget{
        .kind = is_folder ? "directory" : "file",
        .path = join_path(folder, entry.name),
        .parent_path = folder,
        .original_name = std::move(plan.original_name),
        .normalized_name = std::move(plan.normalized_name),
        .final_name = std::move(plan.final_name),
        .collision = plan.collision,
    });
  }
  return {};
}

}  // namespace daon::engine
