#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::cli {

// A PATH operand as an absolute path, before anything is scanned or logged: relative to the
// working folder, with "." components and repeated or trailing "/" dropped. ".." is kept, since
// only the file system knows where it leads. An empty operand is refused (it is no name for the
// working folder), and so is one with a NUL byte.
Result<std::string> absolute_operand(std::string_view operand);

// The absolute path of a PATH operand that names something on disk: when the path does not
// exist but the same path with some names in the other Unicode normalization form does, that
// path, and a note on standard error saying so.
Result<std::string> resolve_operand(std::string_view operand);

// How a result's path is shown: relative to the folder given on the command line; with several
// folders, behind the folder as it was given.
std::string shown_path(std::string_view path, std::string_view folder, std::string_view given,
                       bool several_folders);

}  // namespace daon::cli
