/*
 * Turns one path into finished renames, or into their plan for a dry run. A folder is scanned and
 * its targets run as one batch, while a single file is looked up in its parent's listing, planned
 * against the names there, then waited for and renamed alone. Both ways give a list of results,
 * which is empty when there is nothing to rename, or an error text.
 */
#include "engine/run/normalize.h"

#include <fmt/format.h>

#include "engine/apply/rename.h"
#include "engine/plan/folder_names.h"
#include "engine/plan/names.h"
#include "engine/run/batch_run.h"
#include "engine/settle/path_wait.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

// The entry of `folder` that is the object `object`, as the folder stores its name. The
// listing's file numbers narrow the search; every candidate is confirmed by examining it.
std::optional<std::string> stored_name_of(const std::string& folder,
                                          const std::vector<fs::DirEntry>& entries,
                                          const fs::FileStat& object) {
  // Links are examined themselves, so an entry that merely points to the object does not match. A
  // name that is not valid UTF-8 is passed over.
  auto matches = [&](const fs::DirEntry& entry) {
    auto info = fs::stat_path(join_path(folder, entry.name), fs::Links::no_follow);
    return info && info->same_object(object) && is_valid_utf8(entry.name);
  };
  for (const auto& entry : entries) {
    if (entry.inode == object.inode && matches(entry)) return entry.name;
  }
  // Reached only when no entry with the same file number was confirmed. It examines just the
  // entries the first pass left out, so none is examined twice.
  for (const auto& entry : entries) {
    if (entry.inode != object.inode && matches(entry)) return entry.name;
  }
  return std::nullopt;
}

// Plans from the name the folder stores, since the given path may reach the file by another
// spelling. When no entry matches, the given path and its last component are used.
Result<std::vector<RenameResult>> normalize_file(const std::string& path, const fs::FileStat& info,
                                                 const NormalizeOptions& options) {
  std::string parent = parent_path(path);
  std::string stored_path = path;
  std::string name(file_name(path));
  auto listing = fs::list_directory(listing_path(parent));
  if (listing) {
    if (auto stored = stored_name_of(parent, *listing, info)) {
      name = std::move(*stored);
      stored_path = join_path(parent, name);
    }
  }
  if (!has_parent(stored_path)) {
    return fail(fmt::format("failed to resolve parent for {}", display_path(stored_path)));
  }
  if (name.empty() || !is_valid_utf8(name)) {
    return fail(fmt::format("failed to read file name for {}", display_path(path)));
  }
  // A failed first listing is tried once more here, after the parent and name checks, so their
  // errors come before a listing error.
  if (!listing) {
    listing = fs::list_directory(listing_path(parent));
    if (!listing) return fail(listing_error_text(parent, listing.error()));
  }

  NameAnalysis plan = create_rename_plan(name, taken_names_of(*listing));
  // A name that needs no change ends here with an empty list, before any wait and in a dry run
  // too.
  if (!plan.needs_rename) return std::vector<RenameResult>{};
  // No scan made this target, so its parent_identity stays empty.
  const ScanTarget target{
      .kind = EntryKind::file,
      .path = stored_path,
      .parent_path = parent,
      .original_name = std::string(name),
      .normalized_name = std::move(plan.normalized_name),
      .final_name = std::move(plan.final_name),
      .collision = plan.collision,
  };
  if (options.dry_run) return std::vector<RenameResult>{dry_run_result(target)};
  return std::vector<RenameResult>{apply_rename_target(target, options.stabilization_wait_ms)};
}

}  // namespace

RenameResult apply_rename_target(const ScanTarget& target, uint64_t stabilization_wait_ms) {
  // A folder skips this wait and goes straight to the checked rename. A file that did not settle
  // gets a failed result and no rename is tried.
  if (target.kind == EntryKind::file) {
    StabilityStatus status =
        wait_for_stable_path(target.path, rename_stability_options(stabilization_wait_ms));
    if (!status.is_stable()) return unstable_result(target, status);
  }
  return rename_checked_target(target);
}

Result<std::vector<RenameResult>> normalize_directory(const std::string& folder,
                                                      const NormalizeOptions& options) {
  return normalize_directory(folder, options, SkipListener{});
}

Result<std::vector<RenameResult>> normalize_directory(const std::string& folder,
                                                      const NormalizeOptions& options,
                                                      const SkipListener& listener) {
  auto targets = scan_directory(folder, options.recursive, listener);
  if (!targets) return fail(std::move(targets.error()));
  // With the default control, targets still changing or in use get up to 3 further rounds after
  // the first pass.
  return run_targets(*targets, options);
}

Result<std::vector<RenameResult>> normalize_path(const std::string& path,
                                                 const NormalizeOptions& options) {
  // A link is never followed: what it points to may lie outside every watched folder.
  auto link = fs::stat_path(path, fs::Links::no_follow);
  if (link && link->type == fs::FileType::symlink) return std::vector<RenameResult>{};
  // A failure of the look above is not reported there; this second look decides, and its error
  // becomes the text.
  auto info = fs::stat_path(path, fs::Links::follow);
  if (!info) {
    return fail(fmt::format("failed to inspect {}: {}", display_path(path), info.error().text()));
  }
  if (info->type == fs::FileType::directory) return normalize_directory(path, options);
  // Sockets, pipes and devices are left alone, as the folder scan leaves them.
  if (info->type != fs::FileType::regular) return std::vector<RenameResult>{};
  return normalize_file(path, *info, options);
}

}  // namespace daon::engine
