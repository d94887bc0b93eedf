#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::cli {

// A PATH operand as an absolute path, before anything is scanned or logged: relative to the
// working folder, with "." components and repeated or trailing "/" dropped. ".." is kept, since
// only the file system knows where it leads.
Result<std::string> absolute_operand(std::string_view operand);

// How a result's path is shown: relative to the folder given on the command line; with several
// folders, behind the folder as it was given.
std::string shown_path(std::string_view path, std::string_view folder, std::string_view given,
                       bool several_folders);

}  // namespace daon::cli
