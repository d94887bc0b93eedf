/*
 * Checks a planned final name against the folder just before use, so that entries which appeared
 * since planning are respected.
 */
#include "engine/recheck.h"

#include "engine/folder_names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

RecheckedName recheck_final_name(const ScanTarget& target) {
  auto candidate =
      fs::stat_path(join_path(target.parent_path, target.final_name), fs::Links::follow);
  if (!candidate) return {target.final_name, true};
  auto entry = fs::stat_path(target.path, fs::Links::follow);
  // The planned name can already lead to the entry itself, as with a case-only change where case
  // is ignored; that is no collision.
  if (entry && entry->same_object(*candidate)) return {target.final_name, false};
  return {build_collision_safe_name(target.normalized_name, current_names(target.parent_path)),
          false};
}

std::string refresh_collision_target(const ScanTarget& target) {
  return recheck_final_name(target).final_name;
}

}  // namespace daon::engine
