#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "engine/records.h"

namespace daon::engine {

// One planned rename as the walk finds it. The texts live only as long as the visit; the entry's
// path is `parent_path` joined with `original_name`. The three names are valid UTF-8 (the walk
// plans no other), the folder's path need not be.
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

// The record of a planned rename.
ScanTarget to_scan_target(const PlannedName& planned);

}  // namespace daon::engine
