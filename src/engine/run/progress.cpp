/*
 * Wraps a batch run so that a listener hears its steps, and builds the JSON payload for such a
 * step. Sending the payload on is left to the caller, since the run itself knows no scope.
 */
#include "engine/run/progress.h"

#include "engine/run/batch_run.h"

namespace daon::engine {

namespace {

// The event's payload: the scope, then the progress fields at the same level.
struct ProgressPayload {
  std::string scope;
  NormalizeProgress progress;
};

// Visiting the progress with the same visitor, instead of as a named field, keeps its keys beside
// the scope.
template <RecordRef<ProgressPayload> Self, class Visit>
void visit_fields(Self& payload, Visit&& visit) {
  visit("scope", payload.scope);
  visit_fields(payload.progress, visit);
}

NormalizeProgress phase_step(std::string phase, uint64_t completed, uint64_t total) {
  NormalizeProgress progress;
  progress.phase = std::move(phase);
  progress.completed = completed;
  progress.total = total;
  return progress;
}

}  // namespace

Json normalize_progress_payload(std::string_view scope, const NormalizeProgress& progress) {
  return record_json(ProgressPayload{std::string(scope), progress});
}

std::vector<RenameResult> run_targets_with_progress(const std::vector<ScanTarget>& targets,
                                                    const NormalizeOptions& options,
                                                    const ProgressListener& listener) {
  // Nobody to tell: no steps are built.
  if (!listener) return run_targets(targets, options);
  const uint64_t total = targets.size();
  listener(phase_step("started", 0, total));
  uint64_t completed = 0;
  // Steps follow the order of attempts, not the plan's: if the first of three targets is put off
  // to a later round, it is reported last, as 3 of 3.
  auto results = run_targets(targets, options, [&](const RenameResult& result) {
    NormalizeProgress item = phase_step("item", ++completed, total);
    item.current_name = result.original_name;
    item.final_name = result.final_name;
    item.status = result.status;
    item.reason = result.reason;
    listener(item);
  });
  listener(phase_step("completed", total, total));
  return results;
}

}  // namespace daon::engine
