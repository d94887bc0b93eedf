/*
 * Builds the sets of taken names that collision checks use, from a finished listing, a folder path
 * or an open folder, and words listing errors. The path and descriptor ways differ only in how
 * they open the reader; names_read does the rest.
 */
#include "engine/plan/folder_names.h"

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

namespace {

TakenNames names_read(fs::SysResult<fs::DirectoryReader> reader) {
  TakenNames taken;
  // Takes the open result as it is, so both callers get an empty set for a failed open.
  if (!reader) return taken;
  for (;;) {
    auto entry = reader->next();
    if (!entry || !*entry) break;
    if (is_valid_utf8((*entry)->name)) taken.insert(std::move((*entry)->name));
  }
  return taken;
}

}  // namespace

TakenNames current_names(const std::string& folder) {
  return names_read(fs::DirectoryReader::open(listing_path(folder)));
}

TakenNames current_names_at(int folder) {
  // Listing "." relative to the descriptor reaches the very folder that is open, even if its path
  // has since changed.
  auto listing = fs::open_listing_no_follow(folder, ".");
  if (!listing) return {};
  return names_read(fs::DirectoryReader::open(std::move(*listing)));
}

}  // namespace daon::engine
