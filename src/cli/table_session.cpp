/*
 * Builds the session that commands run in: the configuration is made first, and only when that
 * succeeds are the services, the context and the command table set up around it.
 */
#include "cli/table_session.h"

#include "cli/report.h"
#include "shell/commands/commands.h"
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

Result<std::unique_ptr<TableSession>> TableSession::open(EventSink& events) {
  auto config = shell::build_app_config();
  if (!config) return fail(std::move(config.error()));
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<TableSession>(new TableSession(std::move(*config), events));
}

std::unique_ptr<TableSession> open_session_or_report(EventSink& events) {
  auto session = TableSession::open(events);
  if (!session) {
    print_error("failed to build the application configuration: " + session.error());
    return nullptr;
  }
  return std::move(*session);
}

// Members are initialised in the order the class declares them: login_item_ must exist before
// services_ dereferences it, and services_ before context_ takes its address.
TableSession::TableSession(shell::AppConfig config, EventSink& events)
    : config_(std::move(config)),
      login_item_(shell::make_login_item(desktop_app_path())),
      services_(platform_, config_, *login_item_, app_),
      context_{events, app_, &services_},
      table_(shell::build_command_table()) {}

}  // namespace daon::cli
