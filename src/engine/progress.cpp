/*
 * Carries out rename plans while telling an event sink how far the run has come. A folder is
 * scanned first and its targets go to the run, which calls back with each result; the callback
 * fills a progress step that is turned into flat JSON and emitted. The scope passes unchanged from
 * the caller into each event.
 */
#include "engine/progress.h"

#include <exception>

#include "engine/batch_run.h"
#include "engine/scan.h"

namespace daon::engine {

namespace {

// An absent text becomes an explicit null, so its key stays in the payload.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Leaves the names, status and reason unset, so "started" and "completed" carry null for them.
NormalizeProgress phase_step(std::string phase, uint64_t completed, uint64_t total) {
  NormalizeProgress progress;
  progress.phase = std::move(phase);
  progress.completed = completed;
  progress.total = total;
  return progress;
}

}  // namespace

Json normalize_progress_event(std::string_view scope, const NormalizeProgress& progress) {
  Json payload = Json::object();
  payload["scope"] = scope;
  payload["phase"] = progress.phase;
  payload["completed"] = progress.completed;
  payload["total"] = progress.total;
  payload["currentName"] = optional_text(progress.current_name);
  payload["finalName"] = optional_text(progress.final_name);
  payload["status"] = optional_text(progress.status);
  payload["reason"] = optional_text(progress.reason);
  return payload;
}

void emit_normalize_progress(EventSink& events, std::string_view scope,
                             const NormalizeProgress& progress) {
  if (!events.listening()) return;
  // A progress event that cannot be sent must not stop the run.
  try {
    // The payload is built inside the try as well, so a standard exception thrown while building
    // it is also swallowed.
    events.emit(kNormalizeProgressEvent, normalize_progress_event(scope, progress));
  } catch (const std::exception&) {
  }
}

std::vector<RenameResult> run_targets_with_progress(const std::vector<ScanTarget>& targets,
                                                    const NormalizeOptions& options,
                                                    EventSink& events, std::string_view scope) {
  const uint64_t total = targets.size();
  emit_normalize_progress(events, scope, phase_step("started", 0, total));
  uint64_t completed = 0;
  auto results = run_targets(targets, options, [&](const RenameResult& result) {
    // The counter goes up before the step is built: three targets give 1, 2 and 3 of 3.
    NormalizeProgress item = phase_step("item", ++completed, total);
    item.current_name = result.original_name;
    item.final_name = result.final_name;
    item.status = result.status;
    item.reason = result.reason;
    emit_normalize_progress(events, scope, item);
  });
  // Both numbers are the total, so an empty list ends at 0 of 0.
  emit_normalize_progress(events, scope, phase_step("completed", total, total));
  return results;
}

Result<std::vector<RenameResult>> normalize_directory_with_progress(
    const std::string& folder, const NormalizeOptions& options, EventSink& events) {
  auto targets = scan_directory(folder, options.recursive);
  if (!targets) return fail(std::move(targets.error()));
  return run_targets_with_progress(*targets, options, events, kScopeFolder);
}

}  // namespace daon::engine
