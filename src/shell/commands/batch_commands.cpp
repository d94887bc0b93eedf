/*
 * Turns a request to rename one folder's entries into a scan, a run over the targets found and an
 * addition to the activity log. JSON requests reach it through the decoder, while callers inside
 * the program can pass the argument record directly. A failure before the run ends the command
 * with an error. A log failure instead travels inside the answer and becomes an error when that
 * answer is converted to JSON.
 */
#include "engine/records.h"
#include "engine/plan/scan.h"
#include "engine/run/progress.h"
#include "shell/commands/commands.h"
#include "shell/commands/folder_commands.h"
#include "shell/progress_events.h"
#include "state/activity_log.h"
#include "state/data_dir.h"
#include "support/given_path.h"

namespace daon::shell {

Result<Json> to_json(NormalizeFolderAnswer&& answer) {
  if (answer.log_failure) return fail(std::move(*answer.log_failure));
  return engine::to_json(std::move(answer.results));
}

namespace {

Result<NormalizeFolderArgs> decode_normalize_folder(const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return fail(path.error());
  auto recursive = args.flag("recursive", true);
  if (!recursive) return fail(recursive.error());
  auto dry_run = args.flag("dryRun", false);
  if (!dry_run) return fail(dry_run.error());
  auto wait_ms = args.count("stabilizationWaitMs", 3000);
  if (!wait_ms) return fail(wait_ms.error());
  // The decoder leaves `skips` and `only_entry` unset, so a JSON request keeps every target the
  // scan finds.
  NormalizeFolderArgs decoded;
  decoded.path = std::move(*path);
  decoded.options.recursive = *recursive;
  decoded.options.dry_run = *dry_run;
  decoded.options.stabilization_wait_ms = *wait_ms;
  return decoded;
}

// Runs on a worker of the shell's task pool: an exception escaping it becomes the table's
// "normalization worker failed: {error}". A scan that fails sends no event.
Result<NormalizeFolderAnswer> normalize_folder(const NormalizeFolderArgs& args,
                                               CommandContext& context) {
  if (auto given = check_given_path(args.path); !given) return fail(std::move(given.error()));
  // The log's path is resolved before anything is scanned or renamed.
  auto log_path = context.data_paths.log_file();
  if (!log_path) return fail(log_path.error());
  FolderWalkSkips skips(args.skips, args.path);
  auto targets = engine::scan_directory(args.path, args.options.recursive, skips.listener());
  if (!targets) return fail(std::move(targets.error()));
  keep_only_entry(*targets, args.only_entry);
  // Skips go out before the run, so the window hears of them ahead of its progress.
  skips.send(context.events);
  NormalizeFolderAnswer answer;
  answer.results = engine::run_targets_with_progress(
      *targets, args.options, progress_events(context.events, kScopeFolder));
  if (!args.options.dry_run) {
    if (auto logged = state::append_rename_results(*log_path, answer.results); !logged) {
      // Kept beside the results, not returned as an error, so a typed caller still learns what was
      // renamed.
      answer.log_failure = std::move(logged.error());
    }
  }
  return answer;
}

}  // namespace

void register_batch_commands(CommandTable& table) {
  const std::string name(kNormalizeFolderCommand);
  table.add<NormalizeFolderArgs>(name, Runs::worker, decode_normalize_folder, normalize_folder);
  // Without this, an escaping exception would be reported as "command normalize_folder failed: …".
  table.name_worker(name, "normalization worker");
}

}  // namespace daon::shell
