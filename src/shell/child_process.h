#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::shell {

// Child processes are started directly from an argument vector (the program is looked up on
// PATH); no shell ever sees the arguments. Standard input is /dev/null in every case.

struct ProcessOutput {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string output;    // standard output and standard error, interleaved
};

// Starts the program, captures everything it writes and waits for it to end. Fails only when the
// program cannot be started (or waited for), with the system's text.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv);

// Starts the program with its output discarded and returns at once. The child is reaped in the
// background, so it never lingers as a zombie.
Result<pid_t> start_detached(const std::vector<std::string>& argv);

}  // namespace daon::shell
