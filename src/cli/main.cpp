#include <cstdio>
#include <string_view>

#include "cli/cli.h"

namespace {

constexpr std::string_view kUsage =
    "usage: daongyeol-cli COMMAND [ARGS]\n"
    "\n"
    "Finds file and folder names stored in decomposed Unicode (NFD) and renames them to NFC.\n"
    "\n"
    "commands:\n"
    "  scan PATH                 list the names that would be composed\n"
    "  normalize PATH            compose them (see 'normalize --help')\n"
    "  watch                     watch the enabled saved folders until interrupted\n"
    "  invoke COMMAND [JSON]     run one command of the app's table; answer on stdout,\n"
    "                            events and errors on stderr\n"
    "  help                      show this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  std::string_view command = argv[1];
  daon::cli::Arguments args(argv + 2, argv + argc);
  if (command == "invoke") return daon::cli::run_invoke(args);
  if (command == "scan") return daon::cli::run_scan(args);
  if (command == "normalize") return daon::cli::run_normalize(args);
  if (command == "watch") return daon::cli::run_watch(args);
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  std::fprintf(stderr, "daongyeol-cli: unknown command '%s'\n\n%s", argv[1], kUsage.data());
  return 2;
}
