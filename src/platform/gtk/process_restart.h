#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::gtk {

// The program file this process runs. After an update replaced that file, the kernel names the
// old one "... (deleted)"; the path without that suffix is the new program.
Result<std::string> current_program_path();

// Starts `program` with `arguments` (argument 0 included), without a shell and without this
// process's open files.
Status start_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace daon::gtk
