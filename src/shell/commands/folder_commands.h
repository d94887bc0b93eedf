#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "engine/plan/scan.h"
#include "shell/skipped_folders.h"
#include "support/event_sink.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::shell {

// The argument and answer records of the commands that work on one folder, for the fronts of
// this program that call them with the records themselves.

inline constexpr std::string_view kScanFolderCommand = "scan_folder";
inline constexpr std::string_view kNormalizeFolderCommand = "normalize_folder";

struct ScanFolderArgs {
  std::string path;
  bool recursive = true;
  // Not an argument of the page's: a caller in this program hears of what the walk passes over,
  // and may have an unreadable subfolder skipped instead of failing the scan.
  engine::SkipListener skips;
  // Not an argument of the page's either: only this entry of the folder is planned (a file the
  // command line was given), against the whole folder's taken names. The caller asks for a scan
  // without subfolders.
  std::optional<std::string> only_entry;
};

using ScanFolderAnswer = std::vector<engine::ScanTarget>;

struct NormalizeFolderArgs {
  std::string path;
  engine::NormalizeOptions options;
  engine::SkipListener skips;             // as for ScanFolderArgs
  std::optional<std::string> only_entry;  // as for ScanFolderArgs
};

// The targets of a folder's scan that a command with `only_entry` keeps: every one without it.
void keep_only_entry(std::vector<engine::ScanTarget>& targets,
                     const std::optional<std::string>& only_entry);

// What a folder command's walk passes over goes to the caller's own listener when it brings one
// (the command line tells of skips itself). Otherwise the folders left alone whole are collected
// and sent to the window in one "skipped-folders" event (scope "folder") once the walk is done.
class FolderWalkSkips {
 public:
  FolderWalkSkips(const engine::SkipListener& given, const std::string& root);
  FolderWalkSkips(const FolderWalkSkips&) = delete;
  FolderWalkSkips& operator=(const FolderWalkSkips&) = delete;
  const engine::SkipListener& listener() const { return given_.skipped ? given_ : own_; }
  void send(EventSink& events) const;

 private:
  const engine::SkipListener& given_;
  SkippedFolders collected_;
  engine::SkipListener own_;
};

// A run's results, and why they could not be added to the activity log if they could not: the
// command then fails with that text, although the renames are done.
struct NormalizeFolderAnswer {
  std::vector<engine::RenameResult> results;
  std::optional<std::string> log_failure;
};

Result<Json> to_json(NormalizeFolderAnswer&& answer);

}  // namespace daon::shell
