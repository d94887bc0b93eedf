#include "engine/records.h"
#include "shell/commands/commands.h"
#include "shell/saved_folders_pass.h"

namespace daon::shell {

namespace {

// The pass writes the log and sends "manual-results" itself; the command only answers.
Result<Json> normalize_saved_folders(CommandContext& context) {
  auto results = run_saved_folders_pass(context.data_paths, context.events, print_pass_note);
  if (!results) return fail(results.error());
  return engine::to_json(*results);
}

}  // namespace

void register_saved_folders_commands(CommandTable& table) {
  table.add("normalize_saved_folders", Runs::worker, &normalize_saved_folders);
  table.name_worker("normalize_saved_folders", "normalization worker");
}

}  // namespace daon::shell
