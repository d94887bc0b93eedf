#pragma once

#include <map>
#include <string>
#include <vector>

namespace daon::test {

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs daongyeol-cli with `args`, HOME and the XDG folders pointing into `home`, and collects
// its exit status and both output streams. With `stderr_terminal`, standard error is a
// pseudo-terminal, as in an interactive shell.
CliRun run_cli(const std::vector<std::string>& args, const std::string& home,
               bool stderr_terminal = false);

}  // namespace daon::test
