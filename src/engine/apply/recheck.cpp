/*
 * Settles a target's final name just before its rename, by comparing what now stands at the
 * planned name with the target's own entry. The calls without a folder open one for themselves.
 */
#include "engine/apply/recheck.h"

#include "engine/plan/folder_names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

RecheckedName recheck_final_name(const ScanTarget& target) {
  EntryFolder folder;
  folder.enter(target);
  return recheck_final_name(target, folder);
}

RecheckedName recheck_final_name(const ScanTarget& target, const EntryFolder& folder) {
  auto candidate = folder.stat_sibling(target, target.final_name, fs::Links::follow);
  // Any failed stat counts as absent, a dangling link included since links are followed.
  if (!candidate) return {target.final_name, true};
  auto entry = folder.stat_entry(target, fs::Links::follow);
  if (entry && entry->same_object(*candidate)) return {target.final_name, false};
  return {build_collision_safe_name(target.normalized_name, folder.current_names(target)), false};
}

std::string refresh_collision_target(const ScanTarget& target) {
  return recheck_final_name(target).final_name;
}

}  // namespace daon::engine
