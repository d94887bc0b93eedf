#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "cli/report.h"
#include "cli/stderr_event_sink.h"
#include "cli/suggest.h"
#include "cli/table_session.h"
#include "support/json_input.h"
#include "support/json_text.h"
#include "support/terminal_escape.h"

namespace daon::cli {

namespace {

constexpr const char* kInvokeUsage =
    "usage: daongyeol-cli invoke COMMAND [JSON-ARGS]\n"
    "       daongyeol-cli invoke --list\n"
    "\n"
    "Runs one command of the app's table exactly as the app's page does. The answer is printed\n"
    "as one line of JSON on standard output (exit status 0); a failure's text goes to standard\n"
    "error (exit status 1). Every event emitted during the call is written to standard error as\n"
    "one line {\"event\":NAME,\"payload\":PAYLOAD}. Worker commands run to their end first.\n"
    "\n"
    "  --list       the commands with their arguments and defaults\n"
    "  -h, --help   show this text\n";

// "scan_folder {"path": string, "recursive": boolean = true}", from what the decoder reads.
std::string command_line_of(const std::string& name, const shell::CommandTable::Entry& entry) {
  std::string text = name;
  if (entry.arguments.empty()) return text;
  text += " {";
  bool first = true;
  for (const auto& argument : entry.arguments) {
    if (!first) text += ", ";
    first = false;
    text += fmt::format("\"{}\": {}", argument.key, argument.type);
    if (argument.fallback) text += " = " + argument.fallback->dump();
  }
  return text + "}";
}

std::string command_list(const shell::CommandTable& table) {
  std::string text;
  for (const auto& name : table.names())
    text += "  " + command_line_of(name, *table.find(name)) + "\n";
  return text;
}

// "invalid JSON arguments for command C at line L, column K: what the parser found".
std::string invalid_json_text(std::string_view command, std::string_view text,
                              const JsonInputError& error) {
  std::string message = fmt::format("invalid JSON arguments for command {}", command);
  if (error.kind == JsonInputError::Kind::too_deep) return message + ": " + error.text;
  if (error.byte == 0) return message;
  const TextPlace place = place_of_byte(text, error.byte);
  // The parser's text without its own "[json.exception…] parse error at …:" opening.
  std::string_view found = error.text;
  if (auto at = found.find("parse error"); at != std::string_view::npos) {
    found.remove_prefix(at);
    if (auto colon = found.find(": "); colon != std::string_view::npos) {
      found.remove_prefix(colon + 2);
    }
  }
  return fmt::format("{} at line {}, column {}: {}", message, place.line, place.column, found);
}

}  // namespace

int run_invoke(const Arguments& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kInvokeUsage, stdout);
    return 0;
  }
  const bool listing = args.size() == 1 && args[0] == "--list";
  if (!listing && (args.empty() || args.size() > 2 || args[0].starts_with("-"))) {
    std::fputs(
        fmt::format("daongyeol-cli invoke: {}\nrun 'daongyeol-cli invoke --help' for usage\n",
                    args.empty() || args.size() > 2
                        ? "expected COMMAND and at most one JSON-ARGS"
                        : "unknown option " + escape_for_terminal(args[0]))
            .c_str(),
        stderr);
    return 2;
  }
  StderrEventSink events;
  auto session = open_session_or_report(events);
  if (!session) return kConfigurationExitStatus;
  const shell::CommandTable& table = session->table();
  if (listing) {
    std::fputs(command_list(table).c_str(), stdout);
    return 0;
  }
  if (table.find(args[0]) == nullptr) {
    const auto names = table.names();
    std::fputs(fmt::format("daongyeol-cli: {}{}\nthe commands:\n{}",
                           escape_for_terminal(shell::CommandTable::unknown_command_text(args[0])),
                           did_you_mean(args[0], {names.begin(), names.end()}), command_list(table))
                   .c_str(),
               stderr);
    return 2;
  }
  Json arguments = Json::object();
  if (args.size() == 2) {
    auto parsed = parse_json_input(args[1]);
    if (!parsed) {
      print_error(invalid_json_text(args[0], args[1], parsed.error()));
      return 2;
    }
    arguments = std::move(*parsed);
  }
  // Only written out, so a command may keep a large answer in its own compact form, and the text
  // goes out piece by piece instead of as one string.
  auto answer = table.invoke_for_text(args[0], arguments, session->context());
  if (!answer) {
    // The table's exact text, as the page receives it; escaped only where a name would reach
    // the terminal's control codes.
    print_line(stderr, escape_for_terminal(answer.error()));
    return 1;
  }
  JsonTextWriter writer(stdout);
  (*answer)(writer);
  writer.raw('\n');
  writer.flush();
  return 0;
}

}  // namespace daon::cli
