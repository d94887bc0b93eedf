#pragma once

#include <string>
#include <vector>

#include "engine/records.h"
#include "support/expected.h"

namespace daon::engine {

// Every entry below `folder` whose name is to be composed, post-order (contents before their
// folder), each planned against its folder's taken names. Nothing is renamed.
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive);

// Appends the targets of `folder` (and, when recursive, its subfolders) to `targets`.
Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets);

}  // namespace daon::engine
