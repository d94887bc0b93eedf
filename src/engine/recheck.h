#pragma once

#include <string>

#include "engine/records.h"

namespace daon::engine {

// The final name to use now: the planned one when nothing is at it or it is the entry itself,
// else the first free variant of the composed name in the folder as it is now. The folder is
// listed only in that last case.
std::string refresh_collision_target(const ScanTarget& target);

}  // namespace daon::engine
