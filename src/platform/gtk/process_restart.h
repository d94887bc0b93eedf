#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::gtk {

// Starts `program` with `arguments` (argument 0 included), without a shell and without this
// process's open files.
Status start_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace daon::gtk
