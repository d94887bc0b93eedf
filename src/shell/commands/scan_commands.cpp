#include <memory>

#include "engine/plan/scan.h"
#include "engine/plan/scan_plan.h"
#include "engine/records.h"
#include "shell/commands/commands.h"

namespace daon::shell {

namespace {

struct ScanFolderArgs {
  std::string path;
  bool recursive = true;
};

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

Result<Json> scan_folder(const ScanFolderArgs& args, CommandContext&) {
  auto targets = engine::scan_directory(args.path, args.recursive);
  if (!targets) return fail(targets.error());
  return engine::to_json(std::move(*targets));
}

// The same scan for callers that write the answer out: a large tree's targets are kept compactly
// instead of as records and a Json value.
Result<CommandTable::TextAnswer> scan_folder_text(const ScanFolderArgs& args, CommandContext&) {
  auto plan = std::make_shared<engine::CompactScanPlan>();
  auto walked = engine::walk_directory(
      args.path, args.recursive, [&](const engine::PlannedName& planned) { plan->add(planned); });
  if (!walked) return fail(std::move(walked.error()));
  return CommandTable::TextAnswer([plan](JsonTextWriter& out) { plan->write_json(out); });
}

}  // namespace

void register_scan_commands(CommandTable& table) {
  // A large folder or a slow share takes a while to list: never on the window's thread.
  table.add<ScanFolderArgs>("scan_folder", Runs::worker, decode_scan_folder, scan_folder);
  table.add_text_form<ScanFolderArgs>("scan_folder", decode_scan_folder, scan_folder_text);
}

}  // namespace daon::shell
