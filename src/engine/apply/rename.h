#pragma once

#include "engine/apply/entry_folder.h"
#include "engine/records.h"

namespace daon::engine {

// The result of a target before its attempt: its names as planned, no status yet.
RenameResult planned_result(const ScanTarget& target);

// The re-check and the rename call of a target whose stability the caller has settled: the final
// name is checked against the folder as it is now, and one call renames without ever replacing
// another entry. Never fails as a call.
RenameResult rename_checked_target(const ScanTarget& target);
// The same through the target's folder, entered by the caller.
RenameResult rename_checked_target(const ScanTarget& target, const EntryFolder& folder);

// The "dry-run" result of a target: the plan, nothing touched.
RenameResult dry_run_result(const ScanTarget& target);

}  // namespace daon::engine
