#pragma once

#include <vector>

#include "engine/records.h"
#include "support/event_sink.h"
#include "support/expected.h"

namespace daon::shell {

inline constexpr std::string_view kManualResultsEvent = "manual-results";

// Renames the names to compose in every enabled saved folder that exists, folder after folder,
// each scanned just before it is processed, with the stored stability wait. Sends
// "normalize-progress" (scope "saved-folders") as it goes, appends every result to the activity
// log, then sends "manual-results" with them all. A folder that cannot be scanned ends the pass
// with its error: nothing is logged or announced although earlier folders were renamed.
Result<std::vector<engine::RenameResult>> run_saved_folders_pass(EventSink& events);

}  // namespace daon::shell
