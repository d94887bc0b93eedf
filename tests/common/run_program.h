#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace daon::test {

struct RunResult {
  // The exit status, or 128 + the signal number that ended it.
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // The child's whole environment, as "NAME=value" texts; nothing: this process's.
  std::optional<std::vector<std::string>> environment;
  // Standard error on a pseudo-terminal, as in an interactive shell.
  bool stderr_terminal = false;
};

// Runs a program to its end without a shell, standard input from /dev/null, and collects its exit
// status and both output streams. `argv[0]` without a slash is looked up on PATH. Throws when the
// program cannot start.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// Waits for a child process to end: its exit status, or 128 + the signal number that ended it.
int wait_for_exit(pid_t pid);

}  // namespace daon::test
