#pragma once

#include <optional>
#include <string>

namespace daon::cli {

// The path meant when the absolute `path` does not exist but the same path with some of its names
// in the other Unicode normalization form does: a folder stored decomposed and typed composed
// (or the other way round), as a shell's completion and globs cannot find it. Each name that is
// missing is tried composed and decomposed, and replaced only when exactly one of them exists.
// Nothing when no such path exists.
std::optional<std::string> path_in_other_form(const std::string& path);

}  // namespace daon::cli
