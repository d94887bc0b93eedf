/*
 * Turns a planned rename, whose texts are only borrowed for the visit, into a record with its own
 * strings; its path joins the folder with the original name, not the final one.
 */
#include "engine/plan/planned_name.h"

#include "support/path_text.h"

namespace daon::engine {

ScanTarget to_scan_target(const PlannedName& planned) {
  return ScanTarget{
      .kind = planned.is_folder ? EntryKind::directory : EntryKind::file,
      .path = join_path(planned.parent_path, planned.original_name),
      .parent_path = std::string(planned.parent_path),
      .original_name = std::string(planned.original_name),
      .normalized_name = std::string(planned.normalized_name),
      .final_name = std::string(planned.final_name),
      .collision = planned.collision,
      .parent_identity = planned.parent_identity,
  };
}

}  // namespace daon::engine
