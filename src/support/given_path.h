#pragma once

#include <string_view>

#include "support/expected.h"

namespace daon {

// A path as a caller gave it (an operand, a command's argument), before anything uses it: empty
// text would name the working folder and a NUL byte would end it early at the system call, so
// both are refused with their reason.
Status check_given_path(std::string_view path);

}  // namespace daon
