#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/fs.h"

namespace daon::updater {

// The points of an install after which the bundle path holds a complete app folder, the old or
// the new one; tests stop the process there.
enum class InstallStep { extracted, exchanged, removed_old };

struct InstallOptions {
  // The one exchange of the new folder with the bundle; tests inject refusals here that cannot be
  // produced for real.
  std::function<fs::SysResult<void>(const std::string& a, const std::string& b)> exchange =
      fs::rename_exchange;
  std::function<void(InstallStep)> on_step;
  // When set, the new app folder's marker must name this version ("version: 0.1.4").
  std::optional<std::string> version;
};

// Replaces the installed app folder with the one in a verified update archive, never leaving the
// bundle path empty: the archive is unpacked into a fresh work folder beside the bundle (same file
// system), checked to be an app folder, flushed to disk, and exchanged with the bundle in one
// rename; only then is the old tree (now in the work folder) removed, and `touch` marks the bundle
// as changed. Any failure before the exchange removes the work folder and leaves the bundle as it
// was; a work folder left by an interrupted install goes with `remove_interrupted_update_work`.
Status install_update_archive(std::string_view archive, const std::string& bundle,
                              const InstallOptions& options = {});

// Removes the work folders of installs of `bundle` that ended before cleaning up (the process was
// killed). Only folders of the user's own named as this installer names them are touched. Call
// it while holding the single-instance lock, so that no install is running.
void remove_interrupted_update_work(const std::string& bundle);

}  // namespace daon::updater
