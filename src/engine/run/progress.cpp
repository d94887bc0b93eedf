#include "engine/run/progress.h"

#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"

namespace daon::engine {

namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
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

std::vector<RenameResult> run_targets_with_progress(const std::vector<ScanTarget>& targets,
                                                    const NormalizeOptions& options,
                                                    const ProgressListener& listener) {
  auto tell = [&](const NormalizeProgress& progress) {
    if (listener) listener(progress);
  };
  const uint64_t total = targets.size();
  tell(phase_step("started", 0, total));
  uint64_t completed = 0;
  auto results = run_targets(targets, options, [&](const RenameResult& result) {
    NormalizeProgress item = phase_step("item", ++completed, total);
    item.current_name = result.original_name;
    item.final_name = result.final_name;
    item.status = result.status;
    item.reason = result.reason;
    tell(item);
  });
  tell(phase_step("completed", total, total));
  return results;
}

Result<std::vector<RenameResult>> normalize_directory_with_progress(
    const std::string& folder, const NormalizeOptions& options, const ProgressListener& listener) {
  auto targets = scan_directory(folder, options.recursive);
  if (!targets) return fail(std::move(targets.error()));
  return run_targets_with_progress(*targets, options, listener);
}

}  // namespace daon::engine
