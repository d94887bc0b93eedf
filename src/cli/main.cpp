/*
 * Picks a subcommand from the first argument, passes it the remaining ones and returns its result
 * as the exit status. Names with a handler are tried first, then the spellings of version and
 * help, which are answered here; whatever is left ends as an unknown command with status 2. The
 * usage text goes to standard output when it was asked for and to standard error when the call was
 * wrong.
 */
#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "cli/cli.h"
#include "cli/suggest.h"
#include "shell/app_config.h"
#include "support/terminal_escape.h"

namespace {

constexpr std::string_view kUsage =
    "usage: daongyeol-cli COMMAND [ARGS]\n"
    "\n"
    "Finds file and folder names stored in decomposed Unicode (NFD) and renames them to NFC.\n"
    "\n"
    "commands:\n"
    "  scan PATH...              list the names that would be composed\n"
    "  normalize PATH...         compose them\n"
    "  watch                     watch the enabled saved folders until interrupted\n"
    "  folders [list|add|remove|enable|disable] [PATH...]\n"
    "                            show and change the saved folders\n"
    "  config [list|get|set] [KEY [VALUE]]\n"
    "                            show and change the app's switches\n"
    "  invoke COMMAND [JSON]     run one command of the app's table; answer on stdout,\n"
    "                            events and errors on stderr ('invoke --list' lists them)\n"
    "  help [COMMAND]            show this text, or a command's\n"
    "  version                   show the version (also --version, -V)\n"
    "\n"
    "'daongyeol-cli COMMAND --help' tells more about a command.\n";

using Run = int (*)(const daon::cli::Arguments&);

// A null result means that no handler has this name: main then goes on to version and help, and
// help uses it to refuse a topic.
Run command_named(std::string_view name) {
  if (name == "invoke") return daon::cli::run_invoke;
  if (name == "scan") return daon::cli::run_scan;
  if (name == "normalize") return daon::cli::run_normalize;
  if (name == "watch") return daon::cli::run_watch;
  if (name == "folders") return daon::cli::run_folders;
  if (name == "config") return daon::cli::run_config;
  return nullptr;
}

int print_version() {
  auto config = daon::shell::build_app_config();
  if (!config) {
    std::fputs(fmt::format("daongyeol-cli: failed to build the application configuration: {}\n",
                           daon::escape_for_terminal(config.error()))
                   .c_str(),
               stderr);
    // Kept apart from the 2 of a wrong call.
    return 101;
  }
  std::fputs(fmt::format("daongyeol-cli {}\n", config->version).c_str(), stdout);
  return 0;
}

int unknown_command(std::string_view name) {
  // The name is escaped because it comes straight from the command line. The list of suggestions
  // is separate from command_named, so a new command has to be added to both.
  std::fputs(
      fmt::format("daongyeol-cli: unknown command '{}'{}\n\n{}", daon::escape_for_terminal(name),
                  daon::cli::did_you_mean(name, {"scan", "normalize", "watch", "folders", "config",
                                                 "invoke", "help", "version"}),
                  kUsage)
          .c_str(),
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  std::string_view command = argv[1];
  // Leaves out the program name and the command: `scan a b` has argc 4 and gives {a, b}. With argc
  // 2 both ends meet and the list is empty.
  daon::cli::Arguments args(argv + 2, argv + argc);
  if (Run run = command_named(command)) return run(args);
  if (command == "version" || command == "--version" || command == "-V") return print_version();
  if (command == "help" || command == "--help" || command == "-h") {
    if (args.empty()) {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    Run topic = command_named(args.front());
    if (topic == nullptr) return unknown_command(args.front());
    // The handler prints its own help, so each command's text is kept in one place.
    return topic({"--help"});
  }
  return unknown_command(command);
}
