#pragma once

#include <string_view>

#include "engine/run/progress.h"
#include "support/event_sink.h"

namespace daon::shell {

inline constexpr std::string_view kNormalizeProgressEvent = "normalize-progress";
inline constexpr std::string_view kScopeFolder = "folder";
inline constexpr std::string_view kScopeSavedFolders = "saved-folders";

// Sends one "normalize-progress" event with `scope` to `events`. An event that cannot be sent
// does not stop the run.
void emit_normalize_progress(EventSink& events, std::string_view scope,
                             const engine::NormalizeProgress& progress);

// A run's progress sent as "normalize-progress" events with `scope`; empty when nobody listens,
// so that the run builds no payloads.
engine::ProgressListener progress_events(EventSink& events, std::string_view scope);

}  // namespace daon::shell
