#pragma once

#include <string>

#include "engine/records.h"
#include "support/fs.h"

namespace daon::engine {

// Where the calls on a target's entries go: through its folder held open, so that each call
// resolves one name instead of the whole path, or by whole paths where the folder cannot be
// opened or the target's path is not its folder joined with its name. Targets come folder by
// folder, so one folder at a time is kept open.
class EntryFolder {
 public:
  // Makes the target's folder the current one, opening it unless it already is.
  void enter(const ScanTarget& target);

  // The target's own entry, and another name in its folder.
  fs::SysResult<fs::FileStat> stat_entry(const ScanTarget& target, fs::Links links) const;
  fs::SysResult<fs::FileStat> stat_sibling(const ScanTarget& target, const std::string& name,
                                           fs::Links links) const;

  // Renames the target's entry to `final_name` in its folder, never replacing another entry.
  fs::SysResult<void> rename_no_replace(const ScanTarget& target,
                                        const std::string& final_name) const;

 private:
  bool holds(const ScanTarget& target) const;

  std::string path_;
  bool entered_ = false;
  fs::UniqueFd fd_;
};

}  // namespace daon::engine
