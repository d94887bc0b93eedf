/*
 * Runs one normalize command per PATH through a single session and prints the answers. The session
 * reports to one forwarding sink, which is pointed at a new progress sink for the length of each
 * call. A PATH that fails does not stop the others: flags and skip counts gather what went wrong
 * and decide the exit status at the end. Results go to standard output, as lines or as one JSON
 * array; errors, progress and the summary go to standard error.
 */
#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "cli/cli.h"
#include "cli/folder_command.h"
#include "cli/operands.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/table_session.h"
#include "engine/plan/scan.h"
#include "engine/records.h"
#include "engine/run/progress.h"
#include "shell/commands/folder_commands.h"
#include "support/json_text.h"

namespace daon::cli {

namespace {

constexpr uint64_t kDefaultWaitMs = 3000;

constexpr const char* kNormalizeUsage =
    "usage: daongyeol-cli normalize PATH... [-n] [--no-recursive] [--wait-ms N] [--keep-going]\n"
    "                               [--json] [-q] [-v]\n"
    "\n"
    "Renames the files and folders below each PATH whose names are stored decomposed to their\n"
    "composed (NFC) names, exactly as the app's \"normalize now\" does. A name that is taken\n"
    "gets a numbered name instead (name_1.ext); no entry is ever replaced. Files still being\n"
    "written are left alone: every file must keep its size and modification time for 250 ms\n"
    "after the wait. A PATH that is a file is renamed alone (its folder's other names are left\n"
    "as they are). Real runs are added to the app's activity log. One line per name on\n"
    "standard output (status, the path below PATH, the final name); progress and the summary\n"
    "go to standard error.\n"
    "\n"
    "  -n, --dry-run      show what would be renamed; rename nothing, log nothing\n"
    "  --no-recursive     only the entries of PATH itself, not of its subfolders\n"
    "  --wait-ms N        the settle delay before files are checked, in ms (default 3000)\n"
    "  -k, --keep-going   report a subfolder that cannot be read and do the rest\n"
    "  --json             print the results as one JSON array (the normalize_folder answer);\n"
    "                     with --keep-going, an unreadable subfolder is a failed record of kind\n"
    "                     \"directory\"\n"
    "  -q, --quiet        no progress bar, no summary\n"
    "  -v, --verbose      also list the names that are not UTF-8 (never renamed)\n"
    "  --color=WHEN       colour collisions and failures: auto (on a terminal, unless NO_COLOR\n"
    "                     is set), always or never\n"
    "  -h, --help         show this text\n"
    "\n"
    "exit status: 0 when every entry was renamed (or nothing was to do), 3 when some entries\n"
    "failed (see their reasons) or an unreadable subfolder was skipped, 1 when a PATH could not\n"
    "be scanned or the log written, 2 on a usage error\n";

std::unique_ptr<EventSink> progress_sink(const engine::NormalizeOptions& options, bool quiet) {
  if (quiet || !is_terminal(stderr)) return std::make_unique<NullEventSink>();
  std::string note;
  if (!options.dry_run) {
    note = fmt::format("waiting up to {:.1f} s for files to settle",
                       static_cast<double>(options.stabilization_wait_ms + 250) / 1000.0);
  }
  return std::make_unique<ProgressBar>(stderr, std::move(note));
}

// Passes events on to the sink of the moment, if any.
class ForwardingEventSink final : public EventSink {
 public:
  // The target is not owned. Whoever sets it must set it back to null before the target is
  // destroyed.
  void forward_to(EventSink* target) { target_ = target; }
  void emit(std::string_view event, const Json& payload) override {
    if (target_ != nullptr) target_->emit(event, payload);
  }
  // Nobody to show progress to: the run builds no progress payloads.
  bool listening() const override { return target_ != nullptr && target_->listening(); }

 private:
  EventSink* target_ = nullptr;
};

// Sees only the results of the run itself; unreadable folders reach the exit status through the
// skip counts.
bool any_failed(const std::vector<engine::RenameResult>& results) {
  for (const auto& result : results) {
    if (result.status == engine::RenameStatus::failed) return true;
  }
  return false;
}

}  // namespace

int run_normalize(const Arguments& args) {
  auto parsed = parse_options(
      args,
      {"--dry-run", "--no-recursive", "--json", "--help", "--quiet", "--verbose", "--keep-going"},
      {"--wait-ms", "--color"});
  // Looked at before the operands are checked, so `normalize --help` needs no PATH. An unknown
  // option beside it still fails the parse and is reported as a usage error.
  if (parsed && parsed->has("--help")) {
    std::fputs(kNormalizeUsage, stdout);
    return 0;
  }
  if (!parsed) return usage_error("normalize", parsed.error());
  auto options = folder_command_options(*parsed);
  if (!options) return usage_error("normalize", options.error());

  engine::NormalizeOptions run;
  run.recursive = options->recursive;
  run.dry_run = parsed->has("--dry-run");
  run.stabilization_wait_ms = kDefaultWaitMs;
  if (auto wait = parsed->values.find("--wait-ms"); wait != parsed->values.end()) {
    auto count = parse_count("--wait-ms", wait->second);
    if (!count) return usage_error("normalize", count.error());
    run.stabilization_wait_ms = *count;
  }

  // Each folder's progress goes to a bar of its own.
  ForwardingEventSink progress;
  // The session is given a reference to the sink, so the sink is declared first: locals are
  // destroyed in reverse order, and it outlives the session.
  auto session = open_session_or_report(progress);
  if (!session) return kConfigurationExitStatus;
  const bool several = options->paths.size() > 1;
  std::vector<engine::RenameResult> all_results;
  bool some_failed = false;
  // The records of --json, written out as they come (one array for all folders, begun by its
  // first record: a run whose only folder failed prints none).
  JsonTextWriter json_out(stdout);
  bool any_json_record = false;
  // Writes the bracket or comma before a record, not after it, so no record has to know whether
  // another follows. The closing bracket is added once all folders are done.
  auto add_json_record = [&](const engine::RenameResult& result) {
    json_out.raw(any_json_record ? ',' : '[');
    engine::write_json(json_out, result);
    any_json_record = true;
  };
  SkippedCounts skipped;
  bool folder_failed = false;
  bool log_failed = false;
  for (const std::string& given : options->paths) {
    SkipCollector skips(options->keep_going);
    auto operand = operand_target(given);
    if (!operand) {
      print_error(operand.error());
      folder_failed = true;
      continue;
    }
    // A copy for this PATH alone. When the operand stands for a single entry, the run is made
    // non-recursive whatever the options say, and the next PATH starts again from the shared
    // settings.
    engine::NormalizeOptions this_run = run;
    this_run.recursive = run.recursive && !operand->only_entry;
    shell::NormalizeFolderArgs request{operand->folder, this_run, skips.listener(),
                                       operand->only_entry};
    // Only a placeholder, overwritten by the call in the block below. The block ends the life of
    // the progress sink before anything is printed: the bar's destructor wipes its line, even when
    // the run fails without a closing event, and result lines start on a clean row.
    Result<shell::NormalizeFolderAnswer> ran = fail(std::string());
    {
      auto sink = progress_sink(run, options->quiet);
      progress.forward_to(sink.get());
      ran = session->call<shell::NormalizeFolderAnswer>(shell::kNormalizeFolderCommand, request);
      // Must happen while the sink still exists, or the session would be left with a pointer to a
      // destroyed bar.
      progress.forward_to(nullptr);
    }
    if (!ran) {
      print_error(ran.error());
      folder_failed = true;
      continue;
    }
    // Comes before add_counts because the counts feed both the summary and the exit status.
    skips.keep_only(*operand);
    skips.add_counts(skipped);
    std::vector<engine::RenameResult>& results = ran->results;
    // A log failure comes with an answer, so the results are still printed; only the exit status
    // turns to 1.
    if (ran->log_failure) {
      print_error(*ran->log_failure);
      log_failed = true;
    }
    if (!options->json) {
      for (const auto& result : results) {
        const std::string shown = operand->shown(result.original_path, given, several);
        print_line(stdout, format_result_line(line_of(result, shown), options->color));
      }
      if (options->verbose) print_names_not_utf8(skips, *operand, given, several, options->color);
    }
    if (options->json) {
      for (const auto& result : results) add_json_record(result);
      for (const auto& unreadable : skips.unreadable()) {
        add_json_record(unreadable_folder_result(unreadable));
      }
    }
    // Has to read the results before they are moved out below.
    if (any_failed(results)) some_failed = true;
    // Only the summary needs every result kept.
    if (!options->json) {
      all_results.insert(all_results.end(), std::make_move_iterator(results.begin()),
                         std::make_move_iterator(results.end()));
    }
  }
  // Three endings: with records the array is closed; with none and no failed PATH an empty array
  // is printed; with none and a failed PATH standard output stays empty.
  if (options->json) {
    if (any_json_record) {
      json_out.raw("]\n");
    } else if (!folder_failed) {
      json_out.raw("[]\n");
    }
    json_out.flush();
  } else if (!options->quiet && !(folder_failed && !several)) {
    print_line(stderr, run_summary(all_results, run.dry_run, skipped));
  }
  // A failed PATH or log outranks failed entries: if one PATH cannot be scanned and another has a
  // failed rename, the status is 1, not 3. Skipped names that are not UTF-8 and skipped working
  // trees leave it at 0.
  if (folder_failed || log_failed) return 1;
  return some_failed || skipped.unreadable_folders + skipped.too_deep_folders > 0 ? 3 : 0;
}

}  // namespace daon::cli
