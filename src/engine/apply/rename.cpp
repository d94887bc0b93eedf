#include "engine/apply/rename.h"

#include "engine/apply/recheck.h"
#include "engine/apply/rename_call.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

// The planned name is free in nearly every case, and the exclusive rename alone finds that out:
// it never replaces what is there. When it fails, nothing has changed, and the careful way
// (examine the planned name, pick a free variant or rename onto the entry's own other spelling)
// decides afresh.
bool renamed_to_planned_name(const ScanTarget& target, const EntryFolder& folder) {
  if (target.original_name == target.final_name) return false;
  if (same_path(target.path, join_path(target.parent_path, target.final_name))) return false;
  return folder.rename_no_replace(target, target.final_name).has_value();
}

}  // namespace

RenameResult planned_result(const ScanTarget& target) {
  RenameResult result;
  result.kind = target.kind;
  result.original_path = target.path;
  result.original_name = target.original_name;
  result.final_name = target.final_name;
  result.collision = target.collision;
  return result;
}

RenameResult rename_checked_target(const ScanTarget& target) {
  EntryFolder folder;
  folder.enter(target);
  return rename_checked_target(target, folder);
}

RenameResult rename_checked_target(const ScanTarget& target, const EntryFolder& folder) {
  RenameResult result = planned_result(target);
  if (renamed_to_planned_name(target, folder)) {
    result.collision = target.collision || target.final_name != target.normalized_name;
    result.status = result.collision ? RenameStatus::collision : RenameStatus::success;
    result.final_path = join_path(target.parent_path, target.final_name);
    return result;
  }
  RecheckedName rechecked = recheck_final_name(target, folder);
  result.final_name = std::move(rechecked.final_name);
  result.collision = target.collision || result.final_name != target.normalized_name;
  auto renamed = rename_entry(target, result.final_name, rechecked.planned_name_absent, folder);
  if (!renamed) {
    result.status = RenameStatus::failed;
    result.reason = std::move(renamed.error());
    return result;
  }
  result.status = result.collision ? RenameStatus::collision : RenameStatus::success;
  result.final_path = join_path(target.parent_path, result.final_name);
  return result;
}

RenameResult dry_run_result(const ScanTarget& target) {
  RenameResult result = planned_result(target);
  result.status = RenameStatus::dry_run;
  result.final_path = join_path(target.parent_path, target.final_name);
  return result;
}

}  // namespace daon::engine
