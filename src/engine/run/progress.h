#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "support/json.h"
#include "support/record.h"

namespace daon::engine {

struct NormalizeProgress {
  std::string phase;  // "started", "item" or "completed"
  uint64_t completed = 0;
  uint64_t total = 0;
  std::optional<std::string> current_name;
  std::optional<std::string> final_name;
  std::optional<RenameStatus> status;
  std::optional<std::string> reason;
};

template <RecordRef<NormalizeProgress> Self, class Visit>
void visit_fields(Self& progress, Visit&& visit) {
  visit("phase", progress.phase);
  visit("completed", progress.completed);
  visit("total", progress.total);
  visit("currentName", progress.current_name);
  visit("finalName", progress.final_name);
  visit("status", progress.status);
  visit("reason", progress.reason);
}

// Hears each step of a run as it happens; it runs on the run's thread.
using ProgressListener = std::function<void(const NormalizeProgress&)>;

// The flat payload: `scope` (what the caller says the run covers), then the progress fields at
// the same level.
Json normalize_progress_payload(std::string_view scope, const NormalizeProgress& progress);

// Runs a list of targets in plan order with overlapped stability waits, telling `listener`
// "started", one "item" per target after its attempt, and "completed".
std::vector<RenameResult> run_targets_with_progress(const std::vector<ScanTarget>& targets,
                                                    const NormalizeOptions& options,
                                                    const ProgressListener& listener);

}  // namespace daon::engine
