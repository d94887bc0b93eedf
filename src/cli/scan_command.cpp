#include <cstdio>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/terminal_text.h"
#include "engine/scan.h"

namespace daon::cli {

namespace {

constexpr const char* kScanUsage =
    "usage: daongyeol-cli scan PATH [--no-recursive] [--json]\n"
    "\n"
    "Lists the files and folders below PATH whose names are stored decomposed, each with the\n"
    "composed name it would get (a numbered name when the composed one is taken). Nothing is\n"
    "renamed.\n"
    "\n"
    "  --no-recursive   plan only the entries of PATH itself, not of its subfolders\n"
    "  --json           print the plan as one JSON array (the scan_folder answer)\n"
    "  -h, --help       show this text\n"
    "\n"
    "exit status: 0 when the folder was scanned, 1 when it could not be, 2 on a usage error\n";

}  // namespace

int run_scan(const Arguments& args) {
  auto options = parse_options(args, {"--no-recursive", "--json", "--help", "-h"}, {});
  if (options && (options->has("--help") || options->has("-h"))) {
    std::fputs(kScanUsage, stdout);
    return 0;
  }
  if (!options || options->operands.size() != 1) {
    std::fprintf(stderr, "daongyeol-cli scan: %s\nrun 'daongyeol-cli scan --help' for usage\n",
                 options ? "expected exactly one PATH" : options.error().c_str());
    return 2;
  }
  const std::string& folder = options->operands.front();
  auto targets = engine::scan_directory(folder, !options->has("--no-recursive"));
  if (!targets) {
    std::fprintf(stderr, "%s\n", printable(targets.error()).c_str());
    return 1;
  }
  if (options->has("--json")) {
    print_json(stdout, engine::to_json(std::move(*targets)));
  } else {
    print_plan(stdout, folder, *targets);
  }
  return 0;
}

}  // namespace daon::cli
