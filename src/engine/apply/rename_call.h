#pragma once

#include <string>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "support/expected.h"

namespace daon::engine {

// Renames the target's path to its folder joined with `final_name`, without ever replacing another
// entry: an exclusive rename, or a plain one when the destination is the entry itself. A call that
// succeeds but leaves the stored name as it was is no success: when both names turn out to be
// links of one file, the old link is removed (the file stays under the new name); when the file
// system kept the old name, the call fails. The error is the reason shown for the entry.
// `destination_absent` tells that the re-check just found nothing at the destination, so it
// cannot be the entry itself (the exclusive rename still guards against newcomers).
Status rename_entry(const ScanTarget& target, const std::string& final_name,
                    bool destination_absent = false);
// The same through the target's folder, entered by the caller.
Status rename_entry(const ScanTarget& target, const std::string& final_name,
                    bool destination_absent, const EntryFolder& folder);

}  // namespace daon::engine
