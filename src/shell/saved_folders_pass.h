#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/records.h"
#include "state/data_dir.h"
#include "support/event_sink.h"
#include "support/expected.h"

namespace daon::shell {

inline constexpr std::string_view kManualResultsEvent = "manual-results";

// Renames the names to compose in every enabled saved folder that exists, folder after folder,
// each scanned just before it is processed, with the stored stability wait. Sends
// "normalize-progress" (scope "saved-folders") as it goes, appends every result to the activity
// log, then sends "manual-results" with them all. A folder or subfolder that cannot be read is a
// failed result of kind "directory" with the read error as its reason, and the pass goes on. A
// folder left alone whole (a version-controlled working tree, a folder too deep) is told once to
// `tell` as "skipped folder PATH: REASON", and all of them in one "skipped-folders" event (scope
// "saved-folders") just before "manual-results".
using PassNotes = std::function<void(const std::string& line)>;
Result<std::vector<engine::RenameResult>> run_saved_folders_pass(const state::DataPaths& paths,
                                                                 EventSink& events,
                                                                 const PassNotes& tell);
// The notes of a pass on standard error, with names in visible escapes.
void print_pass_note(const std::string& line);

}  // namespace daon::shell
