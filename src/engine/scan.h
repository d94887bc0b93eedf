#pragma once

#include <functional>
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
};

using PlanVisitor = std::function<void(const PlannedName&)>;

// Every entry below `folder` whose name is to be composed, post-order (contents before their
// folder), each planned against its folder's taken names. Nothing is renamed.
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive);

// The same walk, handing each planned rename to `visit` in the same order instead of keeping it.
Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit);

// Appends the targets of `folder` (and, when recursive, its subfolders) to `targets`.
Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets);

// The record of a planned rename.
ScanTarget to_scan_target(const PlannedName& planned);

}  // namespace daon::engine
