#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "support/expected.h"

namespace daon::engine {

// One planned rename as the walk finds it. The texts live only as long as the visit; the entry's
// path is `parent_path` joined with `original_name`.
struct PlannedName {
  bool is_folder = false;
  std::string_view parent_path;
  std::string_view original_name;
  std::string_view normalized_name;
  std::string_view final_name;
  bool collision = false;
  std::optional<FolderIdentity> parent_identity = std::nullopt;  // the folder the walk listed
};

using PlanVisitor = std::function<void(const PlannedName&)>;

// What a walk passes over instead of planning: a subfolder it cannot read, or an entry whose
// name is not UTF-8 (never composed, and never taken for a folder's taken names).
struct SkippedEntry {
  enum class Why { unreadable_folder, name_not_utf8 };
  Why why = Why::unreadable_folder;
  std::string path;
  std::string reason;  // the read error of an unreadable folder, without its path
};

// Hears what a walk skips. With `keep_going`, a subfolder that cannot be read is reported to
// `skipped` and the rest of the tree is walked; without it, it fails the walk. The folder the
// walk starts from always fails the walk when it cannot be read.
struct SkipListener {
  bool keep_going = false;
  std::function<void(const SkippedEntry&)> skipped;
};

// Every entry below `folder` whose name is to be composed, post-order (contents before their
// folder), each planned against its folder's taken names. Nothing is renamed.
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive);
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive,
                                               const SkipListener& listener);

// The same walk, handing each planned rename to `visit` in the same order instead of keeping it.
Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit);

// Appends the targets of `folder` (and, when recursive, its subfolders) to `targets`.
Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets);

// The record of a planned rename.
ScanTarget to_scan_target(const PlannedName& planned);

}  // namespace daon::engine
