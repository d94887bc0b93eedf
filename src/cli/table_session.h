#pragma once

#include <memory>
#include <string_view>

#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/command_table.h"
#include "shell/headless_platform.h"
#include "shell/login_item.h"
#include "shell/shell_services.h"
#include "support/event_sink.h"

namespace daon::cli {

// The app's command table with what its commands are handed in the app, for one run of this
// program: every front that changes settings or runs a command goes through it.
class TableSession {
 public:
  // Fails with the configuration's error text (exit status 101).
  static Result<std::unique_ptr<TableSession>> open(EventSink& events);

  const shell::CommandTable& table() const { return table_; }
  shell::CommandContext& context() { return context_; }
  const shell::AppConfig& config() const { return config_; }

  Result<Json> invoke(std::string_view command, const Json& args) {
    return table_.invoke(command, args, context_);
  }

  // A command called with its argument record, answering its answer record.
  template <class Answer, class Args = shell::CommandTable::NoArgs>
  Result<Answer> call(std::string_view command, const Args& args = {}) {
    return table_.call<Answer>(command, args, context_);
  }

 private:
  TableSession(shell::AppConfig config, EventSink& events);

  shell::AppConfig config_;
  shell::HeadlessPlatform platform_;
  shell::AppState app_;
  std::unique_ptr<shell::LoginItem> login_item_;
  shell::ShellServices services_;
  shell::CommandContext context_;
  shell::CommandTable table_;
};

inline constexpr int kConfigurationExitStatus = 101;

// Opens the session, or prints "failed to build the application configuration: {error}" and
// answers nothing (the program then ends with kConfigurationExitStatus).
std::unique_ptr<TableSession> open_session_or_report(EventSink& events);

}  // namespace daon::cli
