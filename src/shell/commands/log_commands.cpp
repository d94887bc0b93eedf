/*
 * Answers a request for recent activity by reading up to a given limit from the log file and
 * converting the entries to JSON.
 */
#include "shell/commands/commands.h"
#include "state/activity_log.h"
#include "state/data_dir.h"

namespace daon::shell {

namespace {

struct RecentLogsArgs {
  uint64_t limit = 10;
};

Result<RecentLogsArgs> decode_recent_logs(const ArgReader& args) {
  // An absent or null limit gives 10; -1 or a string is refused here, before the log is read.
  auto limit = args.count("limit", 10);
  if (!limit) return fail(limit.error());
  return RecentLogsArgs{*limit};
}

Result<Json> recent_logs(const RecentLogsArgs& args, CommandContext& context) {
  auto path = context.data_paths.log_file();
  if (!path) return fail(path.error());
  auto entries = state::read_recent_logs(*path, args.limit);
  if (!entries) return fail(entries.error());
  return state::to_json(*entries);
}

}  // namespace

void register_log_commands(CommandTable& table) {
  table.add<RecentLogsArgs>("recent_logs", Runs::inline_call, &decode_recent_logs, &recent_logs);
}

}  // namespace daon::shell
