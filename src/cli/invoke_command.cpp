#include <cstdio>

#include "cli/cli.h"
#include "cli/stderr_event_sink.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"

namespace daon::cli {

// invoke COMMAND [JSON-ARGS]: runs one command of the table exactly as the page would.
int run_invoke(const Arguments& args) {
  if (args.empty() || args.size() > 2) {
    std::fputs("usage: daongyeol-cli invoke COMMAND [JSON-ARGS]\n", stderr);
    return 2;
  }
  Json arguments = Json::object();
  if (args.size() == 2) {
    arguments = Json::parse(args[1], nullptr, false);
    if (arguments.is_discarded()) {
      std::fprintf(stderr, "invalid JSON arguments for command %s\n", args[0].c_str());
      return 2;
    }
  }

  StderrEventSink events;
  shell::AppState app;
  shell::CommandContext context{events, app};
  const shell::CommandTable table = shell::build_command_table();
  auto answer = table.invoke(args[0], arguments, context);
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  std::string text = answer->dump(-1, ' ', false, Json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
  return 0;
}

}  // namespace daon::cli
