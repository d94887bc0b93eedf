#pragma once

#include <string>
#include <vector>

#include "engine/plan/names.h"
#include "support/fs.h"

namespace daon::engine {

// The path to list for a folder: a bare name's parent is empty, which means the current folder.
std::string listing_path(const std::string& folder);

// "failed to read {folder}: {error}" or "failed to read entry in {folder}: {error}".
std::string listing_error_text(const std::string& folder, const fs::ListingError& error);

// The taken-name set of a listing: every name that is valid UTF-8, whatever the entry's type.
TakenNames taken_names_of(const std::vector<fs::DirEntry>& entries);

// The taken-name set of the folder as it is now. A folder that cannot be listed gives an empty
// set; the listing stops at an entry that cannot be read.
TakenNames current_names(const std::string& folder);
// The same for the open folder `folder`.
TakenNames current_names_at(int folder);

}  // namespace daon::engine
