#pragma once

#include "shell/platform.h"

namespace daon::shell {

// The platform of the command-line front: no window, no tray, no event loop. Posted actions run
// at once on the calling thread; there is nothing to restart.
class HeadlessPlatform final : public Platform {
 public:
  int run(const AppConfig& config, Application& app) override;
  void hide_from_taskbar() override {}
  Status create_tray(const TrayModel&, std::function<void(std::string_view)>,
                     std::function<void()>) override {
    return {};
  }
  bool window_exists() override { return false; }
  void show_window() override {}
  void hide_window() override {}
  void focus_window() override {}
  void post(std::function<void()> action) override { action(); }
  bool keeps_watch_service() override { return false; }
  void exit(int status) override { exit_status_ = status; }
  Status restart() override;

  int exit_status() const { return exit_status_; }

 private:
  int exit_status_ = 0;
};

}  // namespace daon::shell
