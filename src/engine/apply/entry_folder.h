#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/plan/names.h"
#include "engine/records.h"
#include "support/expected.h"
#include "support/fs.h"

namespace daon::engine {

// Where the calls on a target's entries go: through its folder held open, so that each call
// resolves one name instead of the whole path. A target a scan made is reached only through the
// very folder the scan listed: when its path now leads to another folder (one swapped for a
// link, say), the folder is refused and nothing in it is touched. A run may open folders in a
// way of its own (`FolderOpener`); a folder it cannot open is never reached by path either.
// Other targets fall back to whole paths where the folder cannot be opened or the target's path
// is not its folder joined with its name. Targets come folder by folder, so one folder at a time
// is kept open.
// Opens a target's folder for a run that must reach its folders in a way of its own (never by a
// path that might lead elsewhere); the error is the reason shown for the folder's targets.
using FolderOpener = std::function<Result<fs::UniqueFd>(const std::string& folder)>;

class EntryFolder {
 public:
  EntryFolder() = default;
  // Every folder is opened by `opener`; a folder it cannot open is never reached by path.
  explicit EntryFolder(FolderOpener opener) : opener_(std::move(opener)) {}

  // Makes the target's folder the current one, opening it unless it already is.
  void enter(const ScanTarget& target);

  // Why the current folder may not be used: the run's own opener could not open it, or it is not
  // the folder the scan listed. Nothing otherwise.
  const std::optional<std::string>& open_failure() const { return open_failure_; }

  // Whether the calls on the target's entries go through the open folder (`descriptor()`) by its
  // name rather than by its whole path.
  bool holds(const ScanTarget& target) const;
  int descriptor() const { return fd_.get(); }
  // Whether calls the open folder cannot take may go by whole paths instead.
  bool reaches_by_path() const { return !opener_ && !identity_; }

  // The target's own entry, and another name in its folder.
  fs::SysResult<fs::FileStat> stat_entry(const ScanTarget& target, fs::Links links) const;
  fs::SysResult<fs::FileStat> stat_sibling(const ScanTarget& target, const std::string& name,
                                           fs::Links links) const;

  // Renames the target's entry to `final_name` in its folder, never replacing another entry.
  fs::SysResult<void> rename_no_replace(const ScanTarget& target,
                                        const std::string& final_name) const;
  // A plain rename of the target's entry: only when `final_name` is the entry itself.
  fs::SysResult<void> rename_plain(const ScanTarget& target, const std::string& final_name) const;
  // Removes the target's own name from its folder.
  fs::SysResult<void> remove_entry(const ScanTarget& target) const;

  // The taken names of the target's folder as it is now (see current_names).
  TakenNames current_names(const ScanTarget& target) const;

 private:
  bool holds_name(const ScanTarget& target, const std::string& name) const;
  // The error of a call that can neither go through the open folder nor by path.
  tl::unexpected<fs::SysError> unreachable() const;

  FolderOpener opener_;
  std::optional<std::string> open_failure_;
  std::string path_;
  std::optional<FolderIdentity> identity_;
  bool entered_ = false;
  fs::UniqueFd fd_;
  std::optional<fs::SysError> open_error_;
};

}  // namespace daon::engine
