#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"
#include "support/fs.h"

namespace daon::updater {

struct InstallOptions {
  // Runs the fixed replacement script with rights to write the bundle's folder (`pkexec`).
  std::string privileged_runner = "pkexec";
  // The one way entries are moved; tests inject refusals here that cannot be produced for real
  // (a root test run is never refused a move).
  std::function<fs::SysResult<void>(const std::string& from, const std::string& to)> move =
      fs::rename_plain;
};

// The command that replaces `bundle` with `new_bundle` with raised rights, moving the old bundle
// to `backup` and back again if the new one cannot be moved in. The paths travel as arguments of
// a fixed script, never as part of it.
std::vector<std::string> privileged_replace_command(const std::string& runner,
                                                    const std::string& bundle,
                                                    const std::string& new_bundle,
                                                    const std::string& backup);

// Replaces the installed bundle with the bundle in a verified update archive: the archive is
// unpacked into a fresh extraction area, the bundle is moved into a fresh backup area and the
// new one moved in (the old one comes back if that fails), `touch` marks the bundle as changed,
// and both areas are removed. The areas are made beside the bundle so that the moves are
// renames on one file system, or in the system's temporary folder when the bundle's folder is
// not writable. A move refused for lack of permission is done by the privileged runner, or fails
// with "Failed to move the new app into place".
Status install_update_archive(std::string_view archive, const std::string& bundle,
                              const InstallOptions& options = {});

}  // namespace daon::updater
