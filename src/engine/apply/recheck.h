#pragma once

#include <string>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"

namespace daon::engine {

struct RecheckedName {
  std::string final_name;
  // Nothing could be examined at the planned name: it cannot be the entry itself.
  bool planned_name_absent = false;
};

// The final name to use now: the planned one when nothing is at it or it is the entry itself,
// else the first free variant of the composed name in the folder as it is now. The folder is
// listed only in that last case.
RecheckedName recheck_final_name(const ScanTarget& target);
// The same through the target's folder, entered by the caller.
RecheckedName recheck_final_name(const ScanTarget& target, const EntryFolder& folder);

// The final name alone.
std::string refresh_collision_target(const ScanTarget& target);

}  // namespace daon::engine
