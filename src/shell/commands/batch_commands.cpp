#include "engine/progress.h"
#include "engine/records.h"
#include "shell/commands/commands.h"
#include "state/activity_log.h"
#include "state/data_dir.h"

namespace daon::shell {

namespace {

struct NormalizeFolderArgs {
  std::string path;
  engine::NormalizeOptions options;
};

Result<NormalizeFolderArgs> decode_normalize_folder(const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return fail(path.error());
  auto recursive = args.flag("recursive", true);
  if (!recursive) return fail(recursive.error());
  auto dry_run = args.flag("dryRun", false);
  if (!dry_run) return fail(dry_run.error());
  auto wait_ms = args.count("stabilizationWaitMs", 3000);
  if (!wait_ms) return fail(wait_ms.error());
  NormalizeFolderArgs decoded;
  decoded.path = std::move(*path);
  decoded.options.recursive = *recursive;
  decoded.options.dry_run = *dry_run;
  decoded.options.stabilization_wait_ms = *wait_ms;
  return decoded;
}

// Runs on a worker of the shell's task pool: an exception escaping it becomes the table's
// "normalization worker failed: {error}".
Result<Json> normalize_folder(const NormalizeFolderArgs& args, CommandContext& context) {
  // The log's path is resolved before anything is scanned or renamed.
  auto log_path = context.data_paths.log_file();
  if (!log_path) return fail(log_path.error());
  auto results = engine::normalize_directory_with_progress(args.path, args.options, context.events);
  if (!results) return fail(results.error());
  if (!args.options.dry_run) {
    if (auto logged = state::append_rename_results(*log_path, *results); !logged) {
      return fail(logged.error());
    }
  }
  return engine::to_json(*results);
}

}  // namespace

void register_batch_commands(CommandTable& table) {
  table.add<NormalizeFolderArgs>("normalize_folder", Runs::worker, decode_normalize_folder,
                                 normalize_folder);
  table.name_worker("normalize_folder", "normalization worker");
}

}  // namespace daon::shell
