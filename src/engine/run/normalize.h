#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/plan/scan.h"
#include "engine/records.h"
#include "support/expected.h"

namespace daon::engine {

// Waits for a file to be stable, re-checks the final name against the folder as it is now and
// renames with one call that never replaces another entry. Never fails as a call.
RenameResult apply_rename_target(const ScanTarget& target, uint64_t stabilization_wait_ms);

// Scans `folder` and carries out the plan in order; file targets share one overlapped stability
// wait. One result per target, or the scan's error text.
Result<std::vector<RenameResult>> normalize_directory(const std::string& folder,
                                                      const NormalizeOptions& options);

// The same, going on past what the listener lets the scan pass over.
Result<std::vector<RenameResult>> normalize_directory(const std::string& folder,
                                                      const NormalizeOptions& options,
                                                      const SkipListener& listener);

// One path reported by the watcher: a file gives zero or one result, a folder its contents'.
Result<std::vector<RenameResult>> normalize_path(const std::string& path,
                                                 const NormalizeOptions& options);

}  // namespace daon::engine
