#pragma once

#include "state/settings.h"

namespace daon::state {

// The settings that a change made to a copy read as `base` gives once applied to `current`, the
// record as it is stored now (another process may have changed it since `base` was read). A
// switch or value the change altered takes the change's value; any other keeps the current one.
// Saved folders are matched by path: those the change added or altered are as the change has
// them, those it removed are gone, and those it left as they were are as they are now (gone if
// another process removed them). The change's order is kept; folders added meanwhile by others
// follow it.
AppSettings merge_settings(const AppSettings& base, const AppSettings& changed,
                           const AppSettings& current);

}  // namespace daon::state
