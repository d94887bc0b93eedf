#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "support/event_sink.h"
#include "support/expected.h"

namespace daon::engine {

struct NormalizeProgress {
  std::string phase;  // "started", "item" or "completed"
  uint64_t completed = 0;
  uint64_t total = 0;
  std::optional<std::string> current_name;
  std::optional<std::string> final_name;
  std::optional<std::string> status;
  std::optional<std::string> reason;
};

inline constexpr std::string_view kNormalizeProgressEvent = "normalize-progress";
inline constexpr std::string_view kScopeFolder = "folder";
inline constexpr std::string_view kScopeSavedFolders = "saved-folders";

// The flat payload: scope, then the progress fields at the same level.
Json normalize_progress_event(std::string_view scope, const NormalizeProgress& progress);

void emit_normalize_progress(EventSink& events, std::string_view scope,
                             const NormalizeProgress& progress);

// Runs a list of targets in plan order with overlapped stability waits, sending "started", one
// "item" per target after its attempt, and "completed" with the given scope.
std::vector<RenameResult> run_targets_with_progress(const std::vector<ScanTarget>& targets,
                                                    const NormalizeOptions& options,
                                                    EventSink& events, std::string_view scope);

// Scans `folder` and runs its plan with progress events of scope "folder". A failed scan sends
// no event.
Result<std::vector<RenameResult>> normalize_directory_with_progress(
    const std::string& folder, const NormalizeOptions& options, EventSink& events);

}  // namespace daon::engine
