/*
 * Decides whether the running copy replaces itself, is updated by the system, or neither. An app
 * folder around the executable settles the answer alone; outside one, the package's file list is
 * searched before the executable's owner is looked at. A failed lookup is no error: it only counts
 * as "not owned" or "not listed".
 */
#include "updater/install_location.h"

#include <unistd.h>

#include "support/fs.h"
#include "support/path_text.h"
#include "updater/bundle_path.h"

namespace daon::updater {
namespace {

bool owned_by_user(const std::string& path) {
  // A symbolic link counts by its own owner, not its target's.
  auto info = fs::stat_path(path, fs::Links::no_follow);
  return info && info->owner == fs::effective_user();
}

// Whether the Debian package lists the file among the ones it installed.
bool listed_by_package(const std::string& dpkg_info, const std::string& path) {
  auto list = fs::read_file(join_path(dpkg_info, "daongyeol.list"));
  if (!list) return false;
  std::string_view text = *list;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Whole lines are compared, so "/usr/bin/a" does not match a listed "/usr/bin/ab".
    if (text.substr(start, end - start) == path) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

InstallLocation locate_installation(const std::string& executable_path,
                                    const std::string& dpkg_info) {
  InstallLocation location;
  if (auto bundle = installed_bundle_path(executable_path)) {
    std::string parent = parent_path(*bundle);
    // The exchange renames inside the parent, so owning the folder alone is not enough.
    if (owned_by_user(*bundle) && fs::check_access(parent, W_OK)) {
      location.bundle = *bundle;
    } else {
      location.managed_by = "";
    }
    return location;
  }
  if (executable_path.empty()) return location;
  if (listed_by_package(dpkg_info, executable_path)) {
    location.managed_by = "apt";
  } else if (auto info = fs::stat_path(executable_path, fs::Links::no_follow);
             info && info->owner != fs::effective_user()) {
    // A system-wide install (cmake --install to /usr/local): the user cannot replace it.
    location.managed_by = "";
  }
  return location;
}

}  // namespace daon::updater
