#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::shell {

// Child processes are started in one way: directly from an argument vector (a program named
// without a slash is looked up on PATH), so no shell ever sees the arguments; no descriptor but
// the three standard ones is passed on, and the child starts with no signal blocked and the
// usual signals at their default action.

struct ProcessOutput {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string output;    // standard output and standard error, interleaved
};

// Starts the program (argv[0]) with standard input from /dev/null, captures everything it writes
// and waits for it to end. Fails only when the program cannot be started (or waited for), with
// the system's text.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv);

// Starts the program (argv[0]) with standard input from /dev/null and its output discarded, and
// returns at once. The child is reaped in the background, so it never lingers as a zombie.
Result<pid_t> start_detached(const std::vector<std::string>& argv);

// Starts `program` with `argv` as its argument vector (argument 0 included, which need not be
// the program's name), with standard input from /dev/null and this process's standard output and
// error; returns at once and reaps the child in the background, as start_detached does.
Result<pid_t> start_program(const std::string& program, const std::vector<std::string>& argv);

}  // namespace daon::shell
