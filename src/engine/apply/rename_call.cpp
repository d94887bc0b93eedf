#include "engine/apply/rename_call.h"

#include <cerrno>

#include "engine/plan/folder_names.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

std::string exists_text() { return os_error_text(EEXIST); }

// Both names are still links of `object`: drop the old one, which loses nothing since the file
// stays under the new name. Anything else at either name is left alone.
Status remove_old_link(const ScanTarget& target, const std::string& final_name,
                       const fs::FileStat& object, const EntryFolder& folder) {
  auto old_link = folder.stat_entry(target, fs::Links::no_follow);
  auto new_link = folder.stat_sibling(target, final_name, fs::Links::no_follow);
  if (!old_link || !new_link || !old_link->same_object(object) || !new_link->same_object(object)) {
    return fail(exists_text());
  }
  if (auto removed = folder.remove_entry(target); !removed) return fail(removed.error().text());
  return {};
}

// The destination is the entry itself: on file systems that treat both spellings as one name
// the plain rename changes the stored spelling. The listing afterwards tells whether it did.
Status rename_same_object(const ScanTarget& target, const std::string& final_name,
                          const fs::FileStat& object, const EntryFolder& folder) {
  if (auto renamed = folder.rename_plain(target, final_name); !renamed) {
    return fail(renamed.error().text());
  }
  TakenNames listed = folder.current_names(target);
  if (listed.empty() || !listed.contains(target.original_name)) return {};
  if (listed.contains(final_name)) return remove_old_link(target, final_name, object, folder);
  return fail("the file system kept the name unchanged");
}

}  // namespace

Status rename_entry(const ScanTarget& target, const std::string& final_name,
                    bool destination_absent) {
  EntryFolder folder;
  folder.enter(target);
  return rename_entry(target, final_name, destination_absent, folder);
}

Status rename_entry(const ScanTarget& target, const std::string& final_name,
                    bool destination_absent, const EntryFolder& folder) {
  // Removing the "old link" of an entry renamed to its own name would delete it.
  const std::string& from = target.path;
  const std::string to = join_path(target.parent_path, final_name);
  if (target.original_name == final_name || same_path(from, to)) return {};
  if (!destination_absent) {
    if (auto destination = folder.stat_sibling(target, final_name, fs::Links::no_follow)) {
      auto source = folder.stat_entry(target, fs::Links::no_follow);
      if (source && source->same_object(*destination)) {
        return rename_same_object(target, final_name, *source, folder);
      }
    }
  }
  if (auto renamed = folder.rename_no_replace(target, final_name); !renamed) {
    return fail(renamed.error().text());
  }
  return {};
}

}  // namespace daon::engine
