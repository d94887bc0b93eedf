#include "shell/progress_events.h"

#include <exception>

namespace daon::shell {

void emit_normalize_progress(EventSink& events, std::string_view scope,
                             const engine::NormalizeProgress& progress) {
  if (!events.listening()) return;
  // A progress event that cannot be sent must not stop the run.
  try {
    events.emit(kNormalizeProgressEvent, engine::normalize_progress_payload(scope, progress));
  } catch (const std::exception&) {
  }
}

engine::ProgressListener progress_events(EventSink& events, std::string_view scope) {
  if (!events.listening()) return {};
  return [&events, scope](const engine::NormalizeProgress& progress) {
    emit_normalize_progress(events, scope, progress);
  };
}

}  // namespace daon::shell
