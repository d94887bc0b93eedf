/*
 * Turns folder listings into sets of taken names, and listing failures into messages. Names that
 * are not valid UTF-8 are left out of the sets.
 */
#include "engine/folder_names.h"

#include <fmt/format.h>

#include "support/path_text.h"

namespace daon::engine {

std::string listing_path(const std::string& folder) { return folder.empty() ? "." : folder; }

std::string listing_error_text(const std::string& folder, const fs::ListingError& error) {
  if (error.failed_at_open) {
    return fmt::format("failed to read {}: {}", display_path(folder), error.error.text());
  }
  return fmt::format("failed to read entry in {}: {}", display_path(folder), error.error.text());
}

TakenNames taken_names_of(const std::vector<fs::DirEntry>& entries) {
  TakenNames taken;
  taken.reserve(entries.size());
  for (const auto& entry : entries) {
    if (is_valid_utf8(entry.name)) taken.insert(entry.name);
  }
  return taken;
}

TakenNames current_names(const std::string& folder) {
  TakenNames taken;
  auto reader = fs::DirectoryReader::open(listing_path(folder));
  // An unopened folder gives the empty set, which a collision check reads as nothing taken.
  if (!reader) return taken;
  for (;;) {
    auto entry = reader->next();
    // A read error and the end of the listing both stop here, keeping the names gathered so far.
    if (!entry || !*entry) break;
    if (is_valid_utf8((*entry)->name)) taken.insert(std::move((*entry)->name));
  }
  return taken;
}

}  // namespace daon::engine
