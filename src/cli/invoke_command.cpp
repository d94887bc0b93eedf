#include <cstdio>

#include "cli/cli.h"
#include "cli/stderr_event_sink.h"
#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "shell/headless_platform.h"
#include "shell/login_item.h"
#include "shell/shell_services.h"
#include "support/json_text.h"
#include "support/path_text.h"

namespace daon::cli {

namespace {

// The login item names the desktop application, installed beside this program.
std::string desktop_app_path() {
  std::string self = shell::current_executable_path();
  if (self.empty()) return self;
  return join_path(parent_path(self), "daongyeol");
}

}  // namespace

// invoke COMMAND [JSON-ARGS]: runs one command of the table exactly as the page would; worker
// commands run to their end before the answer is printed.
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

  auto config = shell::build_app_config();
  if (!config) {
    std::fprintf(stderr, "failed to build the application configuration: %s\n",
                 config.error().c_str());
    return 101;
  }
  StderrEventSink events;
  shell::HeadlessPlatform platform;
  shell::AppState app;
  auto login_item = shell::make_login_item(desktop_app_path());
  shell::ShellServices services(platform, *config, *login_item, app);
  shell::CommandContext context{events, app, &services};
  const shell::CommandTable table = shell::build_command_table();
  // Only written out, so a command may keep a large answer in its own compact form, and the text
  // goes out piece by piece instead of as one string.
  auto answer = table.invoke_for_text(args[0], arguments, context);
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  JsonTextWriter writer(stdout);
  (*answer)(writer);
  writer.raw('\n');
  writer.flush();
  return 0;
}

}  // namespace daon::cli
