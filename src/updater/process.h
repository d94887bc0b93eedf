#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::updater {

// Starts argv[0] (looked up through PATH when it has no "/") with the given arguments and no
// shell, and waits for it. Answers its exit status, 128 + the signal when a signal ended it, or
// the error of starting it.
Result<int> run_process(const std::vector<std::string>& argv);

}  // namespace daon::updater
