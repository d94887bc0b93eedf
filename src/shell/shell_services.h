#pragma once

#include <functional>

#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/command_table.h"
#include "shell/login_item.h"
#include "shell/platform.h"

namespace daon::shell {

// The application handle as commands, tray handlers and workers see it: the platform, the fixed
// configuration, the login item and the shared state. Everything it refers to outlives it.
class ShellServices {
 public:
  ShellServices(Platform& platform, const AppConfig& config, LoginItem& login_item, AppState& state)
      : platform_(platform), config_(config), login_item_(login_item), state_(state) {}

  Platform& platform() const { return platform_; }
  const AppConfig& config() const { return config_; }
  LoginItem& login_item() const { return login_item_; }
  AppState& state() const { return state_; }

  // Quits the app as the tray's "quit" does (set by the application once it exists).
  void on_quit(std::function<void()> quit) { quit_ = std::move(quit); }
  void quit() const {
    if (quit_) quit_();
  }

 private:
  Platform& platform_;
  const AppConfig& config_;
  LoginItem& login_item_;
  AppState& state_;
  std::function<void()> quit_;
};

// The services a command was given; fails with a plain text when its caller supplied none.
Result<ShellServices*> services_of(const CommandContext& context);

// Whether the process that runs the command keeps the watch worker (see
// Platform::keeps_watch_service); a context without services does.
bool keeps_watch_service(const CommandContext& context);

}  // namespace daon::shell
