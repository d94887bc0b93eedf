#include "engine/recheck.h"

#include "engine/folder_names.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::engine {

std::string refresh_collision_target(const ScanTarget& target) {
  auto candidate =
      fs::stat_path(join_path(target.parent_path, target.final_name), fs::Links::follow);
  if (!candidate) return target.final_name;
  auto entry = fs::stat_path(target.path, fs::Links::follow);
  if (entry && entry->same_object(*candidate)) return target.final_name;
  return build_collision_safe_name(target.normalized_name, current_names(target.parent_path));
}

}  // namespace daon::engine
