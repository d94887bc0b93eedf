#include "engine/records.h"
#include "engine/scan.h"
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

}  // namespace

void register_scan_commands(CommandTable& table) {
  table.add<ScanFolderArgs>("scan_folder", Runs::inline_call, decode_scan_folder, scan_folder);
}

}  // namespace daon::shell
