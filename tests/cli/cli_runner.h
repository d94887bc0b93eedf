#pragma once

#include <string>
#include <vector>

#include "common/run_program.h"

namespace daon::test {

struct CliOptions {
  // Standard error is a pseudo-terminal, as in an interactive shell.
  bool stderr_terminal = false;
  // Run as root, the program cannot override file permissions (setpriv drops the capabilities
  // from its bounding set), so a chmod 000 folder really cannot be read.
  bool permissions_enforced = false;
  // The working folder; empty: this process's.
  std::string working_dir;
  // More "NAME=value" entries for the environment.
  std::vector<std::string> environment;
};

// Runs daongyeol-cli with `args`, HOME and the XDG folders pointing into `home`, and collects
// its exit status and both output streams.
RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  const CliOptions& options);
RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  bool stderr_terminal = false);

}  // namespace daon::test
