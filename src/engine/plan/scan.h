#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plan/planned_name.h"
#include "engine/records.h"
#include "engine/stop_signal.h"
#include "support/expected.h"

namespace daon::engine {

// What a walk passes over instead of planning: a subfolder it cannot read; an entry whose name
// is not UTF-8 (never composed, and never taken for a folder's taken names); a decomposed name
// left alone by rule (hidden, temporary or a system file's: see is_temporary_or_ignored_name); a
// version-controlled working tree (a folder with a ".git", ".hg" or ".svn" entry), none of whose
// entries are planned, and whose own name still is (the folder a walk starts from is one too when
// a folder above it has such an entry); a folder deeper than the walk enters.
struct SkippedEntry {
  enum class Why { unreadable_folder, name_not_utf8, left_alone, working_tree, too_deep };
  Why why = Why::unreadable_folder;
  std::string path;
  // Unreadable: the read error, without the path; working tree: "a git working tree", "a
  // Mercurial working tree" or "a Subversion working tree"; too deep: "deeper than 4096 folders".
  std::string reason;
};

// Why `folder` is a version-controlled working tree ("a git working tree", ...), when it has a
// ".git", ".hg" or ".svn" entry of any kind.
std::optional<std::string_view> working_tree_at(const std::string& folder);

// Hears what a walk skips. With `keep_going`, a subfolder that cannot be read is reported to
// `skipped` and the rest of the tree is walked; without it, it fails the walk. The folder the
// walk starts from always fails the walk when it cannot be read.
struct SkipListener {
  bool keep_going = false;
  std::function<void(const SkippedEntry&)> skipped;
  // Ends the walk between two folders, keeping what was planned so far: for a run that the same
  // stop ends before it renames anything.
  const StopSignal* stop = nullptr;
  // Subfolders the walk does not enter, without a word (another look covers them); their own
  // names are planned.
  std::function<bool(std::string_view folder)> not_entered = {};
};

// Every entry below `folder` whose name is to be composed, post-order (a folder's own names, then
// each subfolder's contents followed by the subfolder), each planned against its folder's taken
// names. Nothing is renamed. The walk keeps no listing but the one being planned, and enters at
// most 4096 levels of folders.
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive);
Result<std::vector<ScanTarget>> scan_directory(const std::string& folder, bool recursive,
                                               const SkipListener& listener);

// The same walk, handing each planned rename to `visit` in the same order instead of keeping it.
Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit);
Status walk_directory(const std::string& folder, bool recursive, const PlanVisitor& visit,
                      const SkipListener& listener);

// Appends the targets of `folder` (and, when recursive, its subfolders) to `targets`.
Status walk_directory(const std::string& folder, bool recursive, std::vector<ScanTarget>& targets);

}  // namespace daon::engine
