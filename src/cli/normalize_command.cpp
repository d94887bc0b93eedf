#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/terminal_text.h"
#include "engine/progress.h"
#include "state/activity_log.h"
#include "state/data_dir.h"

namespace daon::cli {

namespace {

constexpr uint64_t kDefaultWaitMs = 3000;

constexpr const char* kNormalizeUsage =
    "usage: daongyeol-cli normalize PATH [--dry-run] [--no-recursive] [--wait-ms N] [--json]\n"
    "\n"
    "Renames the files and folders below PATH whose names are stored decomposed to their\n"
    "composed (NFC) names, exactly as the app's \"normalize now\" does. A name that is taken\n"
    "gets a numbered name instead (name_1.ext); no entry is ever replaced. Files still being\n"
    "written are left alone: every file must keep its size and modification time for 250 ms\n"
    "after the wait. Real runs are added to the app's activity log.\n"
    "\n"
    "  --dry-run        show what would be renamed; rename nothing, log nothing\n"
    "  --no-recursive   only the entries of PATH itself, not of its subfolders\n"
    "  --wait-ms N      the settle delay before files are checked, in ms (default 3000)\n"
    "  --json           print the results as one JSON array (the normalize_folder answer)\n"
    "  -h, --help       show this text\n"
    "\n"
    "exit status: 0 when every entry was renamed (or nothing was to do), 3 when some entries\n"
    "failed (see their reasons), 1 when the folder could not be scanned or the log written,\n"
    "2 on a usage error\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr,
               "daongyeol-cli normalize: %s\nrun 'daongyeol-cli normalize --help' for usage\n",
               message.c_str());
  return 2;
}

std::unique_ptr<EventSink> progress_sink(const engine::NormalizeOptions& options) {
  if (!is_terminal(stderr)) return std::make_unique<NullEventSink>();
  std::string note;
  if (!options.dry_run) {
    note = fmt::format("waiting {:.1f} s for files to settle",
                       static_cast<double>(options.stabilization_wait_ms + 250) / 1000.0);
  }
  return std::make_unique<ProgressBar>(stderr, std::move(note));
}

bool any_failed(const std::vector<engine::RenameResult>& results) {
  for (const auto& result : results) {
    if (result.status == "failed") return true;
  }
  return false;
}

}  // namespace

int run_normalize(const Arguments& args) {
  auto options =
      parse_options(args, {"--dry-run", "--no-recursive", "--json", "--help", "-h"}, {"--wait-ms"});
  if (!options) return usage_error(options.error());
  if (options->has("--help") || options->has("-h")) {
    std::fputs(kNormalizeUsage, stdout);
    return 0;
  }
  if (options->operands.size() != 1) return usage_error("expected exactly one PATH");

  engine::NormalizeOptions run;
  run.recursive = !options->has("--no-recursive");
  run.dry_run = options->has("--dry-run");
  run.stabilization_wait_ms = kDefaultWaitMs;
  if (auto wait = options->values.find("--wait-ms"); wait != options->values.end()) {
    auto parsed = parse_count("--wait-ms", wait->second);
    if (!parsed) return usage_error(parsed.error());
    run.stabilization_wait_ms = *parsed;
  }

  const std::string& folder = options->operands.front();
  // As in the app: the log's path is resolved before anything is scanned or renamed.
  auto log_path = state::log_file_path();
  if (!log_path) {
    std::fprintf(stderr, "%s\n", printable(log_path.error()).c_str());
    return 1;
  }
  Result<std::vector<engine::RenameResult>> results;
  {
    auto sink = progress_sink(run);
    results = engine::normalize_directory_with_progress(folder, run, *sink);
  }
  if (!results) {
    std::fprintf(stderr, "%s\n", printable(results.error()).c_str());
    return 1;
  }
  Status logged;
  if (!run.dry_run) logged = state::append_rename_results(*log_path, *results);
  const int status = any_failed(*results) ? 3 : 0;
  if (options->has("--json")) {
    print_json(stdout, *results);
  } else {
    print_results(stdout, folder, *results, run.dry_run);
  }
  if (!logged) {
    std::fprintf(stderr, "%s\n", printable(logged.error()).c_str());
    return 1;
  }
  return status;
}

}  // namespace daon::cli
