#include "platform/gtk/gtk_platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gtk/process_restart.h"
#include "platform/gtk/test_build.h"
#include "platform/gtk/updater_operations.h"
#include "platform/gtk/web_view.h"
#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/bundle_menu_entry.h"
#include "shell/login_item.h"
#include "shell/update_settings.h"
#include "state/data_dir.h"
#include "support/path_text.h"
#include "ui/assets.h"
#include "updater/bundle_path.h"
#include "updater/installer.h"

namespace daon::gtk {

namespace {

// The page's update facility, or nothing when this build has none (the page then reports it as
// unavailable).
std::unique_ptr<UpdateOperations> make_update_operations(const shell::AppConfig& config,
                                                         shell::TaskPool& pool) {
  auto settings = shell::updater_config(config);
  if (!settings) return nullptr;
  apply_test_update_settings(*settings);
  auto created = updater::Updater::create(std::move(*settings));
  if (!created) {
    std::fprintf(stderr, "daongyeol: updates are unavailable: %s\n", created.error().c_str());
    return nullptr;
  }
  return std::make_unique<UpdaterOperations>(std::move(*created), pool);
}

// An app folder tidies up after an install that was cut short and keeps its menu entry pointing
// at itself. Runs once the single-instance lock is held, so that no install is running.
void settle_bundle(const std::string& bundle) {
  updater::remove_interrupted_update_work(bundle);
  auto data_dir = state::app_data_dir();
  if (!data_dir) return;
  if (auto entry = shell::install_bundle_menu_entry(bundle, parent_path(*data_dir)); !entry) {
    std::fprintf(stderr, "daongyeol: %s\n", entry.error().c_str());
  }
}

}  // namespace

GtkPlatform::GtkPlatform(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)),
      executable_(shell::current_executable_path()),
      restart_program_(updater::restart_program_path(executable_)),
      bridge_(window_.view(), window_.window(), main_thread_) {}

GtkPlatform::~GtkPlatform() = default;

int GtkPlatform::run(const shell::AppConfig& config, shell::Application& app) {
  window_.configure(config.window);
  window_.on_close_request([&app] { app.close_requested(); });
  // Setup runs first, on the loop; the page and its requests come only after it succeeded.
  main_thread_.post([this, &config, &app] {
    if (auto status = app.setup()) exit(*status);
    start(config, app);
  });
  gtk_main();
  return 0;
}

void GtkPlatform::start(const shell::AppConfig& config, shell::Application& app) {
  bridge_.serve_commands([&app](const std::string& command, const Json& args,
                                std::function<void(const Result<Json>&)> answer) {
    app.invoke(command, args, std::move(answer));
  });
  if (auto bundle = updater::installed_bundle_path(executable_)) {
    app.pool().submit([bundle = *bundle] { settle_bundle(bundle); });
  }
  updates_ = make_update_operations(config, app.pool());
  bridge_.serve_updates(updates_.get());
  bridge_.attach(updates_ != nullptr, updates_ ? updates_->managed_by() : std::nullopt);
  load_page(window_.view());
}

void GtkPlatform::hide_from_taskbar() {
  gtk_window_set_skip_taskbar_hint(window_.window(), TRUE);
  gtk_window_set_skip_pager_hint(window_.window(), TRUE);
}

Status GtkPlatform::create_tray(const shell::TrayModel& model,
                                std::function<void(std::string_view item_id)> on_menu,
                                std::function<void()>) {
  // The indicator opens its menu on a left click and reports no clicks of its own; the menu's
  // "show_settings" is how the window comes back.
  return tray_.create(model, ui::tray_icon_png(), std::move(on_menu));
}

void GtkPlatform::exit(int status) {
  // Running work is not waited for: it ends with the process, as do the lock and the page.
  std::fflush(nullptr);
  std::_Exit(status);
}

Status GtkPlatform::restart() {
  if (restart_program_.empty()) return fail("failed to restart: the program file is unknown");
  auto started = start_program(restart_program_, arguments_);
  if (!started) return started;
  exit(0);
}

}  // namespace daon::gtk
