/*
 * Plans the new names for one folder without renaming anything, and holds the target filter and
 * skip collection that the rename command shares. The record form answers a vector of targets,
 * while the text form walks the folder into a compact plan and writes JSON from it later. Both
 * check the path first and send collected skips only after a walk that succeeded.
 */
#include <memory>

#include "engine/plan/scan.h"
#include "engine/plan/scan_plan.h"
#include "engine/records.h"
#include "shell/commands/commands.h"
#include "shell/commands/folder_commands.h"
#include "shell/progress_events.h"
#include "support/given_path.h"

namespace daon::shell {

void keep_only_entry(std::vector<engine::ScanTarget>& targets,
                     const std::optional<std::string>& only_entry) {
  if (!only_entry) return;
  // With targets "a.txt" and "b.txt" and `only_entry` "b.txt", only the second stays. A name
  // matching none leaves an empty list, not an error.
  std::erase_if(targets, [&](const engine::ScanTarget& target) {
    return target.original_name != *only_entry;
  });
}

// `own_` is built from `collected_`, so `collected_` must stay declared before it. `given_` is a
// reference: the argument record has to outlive this object.
FolderWalkSkips::FolderWalkSkips(const engine::SkipListener& given, const std::string& root)
    : given_(given), own_(collected_.listener(root)) {}

void FolderWalkSkips::send(EventSink& events) const {
  if (!given_.skipped) collected_.send(events, kScopeFolder);
}

namespace {

Result<ScanFolderArgs> decode_scan_folder(const ArgReader& args) {
  ScanFolderArgs decoded;
  auto path = args.text("path");
  if (!path) return fail(path.error());
  auto recursive = args.flag("recursive", true);
  if (!recursive) return fail(recursive.error());
  decoded.path = std::move(*path);
  decoded.recursive = *recursive;
  return decoded;
}

Result<ScanFolderAnswer> scan_folder(const ScanFolderArgs& args, CommandContext& context) {
  if (auto given = check_given_path(args.path); !given) return fail(std::move(given.error()));
  FolderWalkSkips skips(args.skips, args.path);
  auto targets = engine::scan_directory(args.path, args.recursive, skips.listener());
  if (!targets) return targets;
  keep_only_entry(*targets, args.only_entry);
  skips.send(context.events);
  return targets;
}

// The same scan for callers that write the answer out: a large tree's targets are kept compactly
// instead of as records and a Json value.
Result<CommandTable::TextAnswer> scan_folder_text(const ScanFolderArgs& args,
                                                  CommandContext& context) {
  if (auto given = check_given_path(args.path); !given) return fail(std::move(given.error()));
  // Shared because the returned writer outlives this call and std::function needs a copyable
  // callable.
  auto plan = std::make_shared<engine::CompactScanPlan>();
  FolderWalkSkips skips(args.skips, args.path);
  // `only_entry` plays no part here: this form gets its arguments from the decoder, which never
  // sets it.
  auto walked = engine::walk_directory(
      args.path, args.recursive, [&](const engine::PlannedName& planned) { plan->add(planned); },
      skips.listener());
  if (!walked) return fail(std::move(walked.error()));
  skips.send(context.events);
  return CommandTable::TextAnswer([plan](JsonTextWriter& out) { plan->write_json(out); });
}

}  // namespace

void register_scan_commands(CommandTable& table) {
  const std::string name(kScanFolderCommand);
  // A large folder or a slow share takes a while to list: never on the window's thread.
  table.add<ScanFolderArgs>(name, Runs::worker, decode_scan_folder, scan_folder);
  table.add_text_form<ScanFolderArgs>(name, decode_scan_folder, scan_folder_text);
}

}  // namespace daon::shell
