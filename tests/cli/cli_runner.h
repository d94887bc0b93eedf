#pragma once

#include <string>
#include <vector>

#include "common/run_program.h"

namespace daon::test {

// Runs daongyeol-cli with `args`, HOME and the XDG folders pointing into `home`, and collects
// its exit status and both output streams. With `stderr_terminal`, standard error is a
// pseudo-terminal, as in an interactive shell.
RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  bool stderr_terminal = false);

}  // namespace daon::test
