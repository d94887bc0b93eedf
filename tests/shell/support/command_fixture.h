#pragma once

#include <gtest/gtest.h>

#include "common/file_helpers.h"
#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/command_table.h"
#include "shell/commands/commands.h"
#include "shell/login_item.h"
#include "shell/shell_services.h"
#include "shell/xdg_autostart_login_item.h"
#include "state/settings.h"
#include "support/recording_platform.h"
#include "support/test_support.h"

namespace daon::test {

// The whole command table over a temporary home, the recording platform and the real login item.
class CommandFixture : public ::testing::Test {
 protected:
  Result<Json> invoke(std::string_view name, const Json& args = Json::object()) {
    return table.invoke(name, args, context);
  }

  void store_settings(const state::AppSettings& settings) {
    write_file(home.settings_path(), *state::render_settings_file(settings));
  }

  watcher::WatchStatus watch_status() {
    return *state.watch.with([](watcher::WatchService& watch) { return watch.status(); });
  }

  // An action that throws while holding the lock leaves it broken for good.
  template <class T>
  static void break_lock(Guarded<T>& guarded) {
    try {
      (void)guarded.with([](T&) { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
  }

  TestHome home;
  RecordingPlatform platform;
  shell::AppConfig config = *shell::build_app_config();
  shell::XdgAutostartLoginItem login_item{"DaonGyeol", shell::current_executable_path()};
  shell::AppState state;
  shell::ShellServices services{platform, config, login_item, state};
  shell::CommandTable table = shell::build_command_table();
  shell::CommandContext context{platform.events_, state, &services};
};

}  // namespace daon::test
