#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// A self-contained app folder holds its programs in `bin/` and this marker file at its top:
// "DaonGyeol/bin/daongyeol" with "DaonGyeol/daongyeol.bundle". An update replaces the whole folder.
inline constexpr std::string_view kBundleMarker = "daongyeol.bundle";
inline constexpr std::string_view kBundleProgram = "bin/daongyeol";
// The marker's line that names the folder's version: "version: 0.1.4".
inline constexpr std::string_view kBundleVersionLine = "version: ";

// The app folder of an executable, from its real path: the folder above its `bin/` folder when
// that folder holds the marker file. An executable elsewhere (a system install under /usr/bin,
// a build folder) has no bundle to replace.
Result<std::string> installed_bundle_path(std::string_view executable_path);

// The program a restart starts: the app folder's `bin/daongyeol` (the new version once an update
// replaced the folder), or else the executable itself.
std::string restart_program_path(std::string_view executable_path);

}  // namespace daon::updater
