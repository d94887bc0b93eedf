#pragma once

#include <optional>
#include <string>

namespace daon::updater {

// Who updates the running copy of the app.
struct InstallLocation {
  // The app folder this copy replaces by itself: found from the executable, owned by the user,
  // in a folder the user may write.
  std::optional<std::string> bundle;
  // Set when the system updates this copy (a package, a system-wide install, an app folder the
  // user does not own): the package manager's name ("apt"), or empty when no package manager
  // installed it.
  std::optional<std::string> managed_by;
};

// Where `executable_path` (a real path) stands. Neither member is set for a copy outside an app
// folder that the user owns (a build folder): nothing can update it.
InstallLocation locate_installation(const std::string& executable_path,
                                    const std::string& dpkg_info = "/var/lib/dpkg/info");

}  // namespace daon::updater
