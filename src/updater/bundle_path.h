#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// The installed bundle: the folder that holds the `Contents/MacOS` folder the executable lies
// in ("/opt/DaonGyeol.app/Contents/MacOS/daongyeol" → "/opt/DaonGyeol.app"). An executable
// elsewhere (a plain install under /usr/bin) has no bundle to replace.
Result<std::string> installed_bundle_path(std::string_view executable_path);

}  // namespace daon::updater
