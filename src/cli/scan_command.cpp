/*
 * Plans the renames for the entries below each PATH and prints the plan. Options are checked
 * first, then one session serves the PATHs in turn: each is resolved to a folder, scanned through
 * the session's command table and reported. Text lines go out as each PATH is finished, while JSON
 * records gather in one array printed at the end. A PATH that fails sets folder_failed and the
 * loop moves on, so the summary and the exit status are settled after the last one.
 */
#include <cstdio>

#include "cli/cli.h"
#include "cli/folder_command.h"
#include "cli/operands.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/table_session.h"
#include "engine/plan/scan.h"
#include "shell/commands/folder_commands.h"

namespace daon::cli {

namespace {

constexpr const char* kScanUsage =
    "usage: daongyeol-cli scan PATH... [--no-recursive] [--keep-going] [--json] [-q] [-v]\n"
    "\n"
    "Lists the files and folders below each PATH whose names are stored decomposed, each with\n"
    "the composed name it would get (a numbered name when the composed one is taken). Nothing is\n"
    "renamed. A PATH that is a file is its own only target, planned against its folder's names.\n"
    "One line per name on standard output: status (planned or collision), the path below PATH\n"
    "and the final name; the summary goes to standard error.\n"
    "\n"
    "  --no-recursive     plan only the entries of PATH itself, not of its subfolders\n"
    "  -k, --keep-going   report a subfolder that cannot be read and scan the rest\n"
    "  --json             print the plan as one JSON array (the scan_folder answer); with\n"
    "                     --keep-going, an unreadable subfolder is a failed record of kind\n"
    "                     \"directory\"\n"
    "  -q, --quiet        no summary\n"
    "  -v, --verbose      also list the names that are not UTF-8 (never renamed)\n"
    "  --color=WHEN       colour collisions and failures: auto (on a terminal, unless NO_COLOR\n"
    "                     is set), always or never\n"
    "  -h, --help         show this text\n"
    "\n"
    "exit status: 0 when every folder was scanned, 3 when an unreadable subfolder was skipped,\n"
    "1 when a PATH could not be scanned, 2 on a usage error\n";

}  // namespace

int run_scan(const Arguments& args) {
  auto parsed = parse_options(args, kFolderCommandFlags, {"--color"});
  // Help needs a successful parse: when parsing fails, --help beside the bad option still ends in
  // the usage error below.
  if (parsed && parsed->has("--help")) {
    std::fputs(kScanUsage, stdout);
    return 0;
  }
  if (!parsed) return usage_error("scan", parsed.error());
  auto options = folder_command_options(*parsed);
  if (!options) return usage_error("scan", options.error());

  NullEventSink events;  // a scan sends none
  auto session = open_session_or_report(events);
  if (!session) return kConfigurationExitStatus;
  const bool several = options->paths.size() > 1;
  Json json_plan = Json::array();
  size_t planned = 0, collisions = 0;
  SkippedCounts skipped;
  bool folder_failed = false;
  for (const std::string& given : options->paths) {
    // One collector per PATH, so its records concern this PATH alone, while skipped adds up over
    // the whole run.
    SkipCollector skips(options->keep_going);
    auto operand = operand_target(given);
    if (!operand) {
      print_error(operand.error());
      folder_failed = true;
      continue;
    }
    // For an operand with only_entry the folder is scanned without recursion, whatever the options
    // say, since its target lies directly in that folder.
    shell::ScanFolderArgs request{operand->folder, options->recursive && !operand->only_entry,
                                  skips.listener(), operand->only_entry};
    auto scanned = session->call<shell::ScanFolderAnswer>(shell::kScanFolderCommand, request);
    if (!scanned) {
      print_error(scanned.error());
      folder_failed = true;
      continue;
    }
    // Must come before add_counts, so that the totals take the skips as keep_only leaves them.
    skips.keep_only(*operand);
    skips.add_counts(skipped);
    std::vector<engine::ScanTarget>& targets = *scanned;
    // Counted before the JSON branch moves the targets away. Collisions are a part of planned, not
    // an addition to it.
    planned += targets.size();
    for (const auto& target : targets) collisions += target.collision ? 1 : 0;
    if (options->json) {
      for (auto& record : engine::to_json(std::move(targets)))
        json_plan.push_back(std::move(record));
      // Unreadable folders follow the targets of their own PATH in the array, before those of the
      // next PATH.
      for (const auto& unreadable : skips.unreadable()) {
        json_plan.push_back(engine::to_json(unreadable_folder_result(unreadable)));
      }
      continue;
    }
    for (const auto& target : targets) {
      // Kept in a named string because ResultLine holds its path only as a view, which must last
      // until the line is formatted.
      const std::string shown = operand->shown(target.path, given, several);
      print_line(stdout, format_result_line(line_of(target, shown), options->color));
    }
    if (options->verbose) print_names_not_utf8(skips, *operand, given, several, options->color);
  }
  if (options->json) {
    // A run without failure and without targets prints an empty array; when a PATH failed and no
    // record was gathered, standard output stays empty.
    if (!folder_failed || !json_plan.empty()) print_json(stdout, json_plan);
  } else if (!options->quiet && !(folder_failed && !several)) {
    // Left out when the only PATH failed; with several, the summary still covers those that were
    // scanned.
    print_line(stderr, plan_summary(planned, collisions, skipped));
  }
  // A failed PATH outranks skipped subfolders: with one of each the status is 1, not 3.
  if (folder_failed) return 1;
  return skipped.unreadable_folders + skipped.too_deep_folders > 0 ? 3 : 0;
}

}  // namespace daon::cli
