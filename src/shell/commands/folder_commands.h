#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "engine/plan/scan.h"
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
};

using ScanFolderAnswer = std::vector<engine::ScanTarget>;

struct NormalizeFolderArgs {
  std::string path;
  engine::NormalizeOptions options;
  engine::SkipListener skips;  // as for ScanFolderArgs
};

// A run's results, and why they could not be added to the activity log if they could not: the
// command then fails with that text, although the renames are done.
struct NormalizeFolderAnswer {
  std::vector<engine::RenameResult> results;
  std::optional<std::string> log_failure;
};

Result<Json> to_json(NormalizeFolderAnswer&& answer);

}  // namespace daon::shell
